// The start-up options that select a plugin and the input images, and how they reach the application.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/HostClock.h"

namespace kavrin {

class PluginInstance;

struct StartupOption {
  enum Kind { Plugin, Input1, Input2 } kind;
  std::string value;
  bool operator==(const StartupOption&) const = default;
};

// What the options act on: the application, before its run.
class StartupTarget {
 public:
  virtual ~StartupTarget() = default;
  // Loads the plugin and makes it current; false keeps the current one.
  virtual bool SelectPlugin(const std::string& path) = 0;
  virtual const PluginInstance* CurrentPluginInstance() const = 0;
  // Images cannot be uploaded before the engine exists: the target keeps the paths for its start-up.
  virtual void SetStartupInput1(const std::string& path) = 0;
  virtual void SetStartupInput2(const std::string& path) = 0;
};

// "-SelectPlugin", "-SelectInput1" and "-SelectInput2", matched exactly against whole arguments from
// index 0, each taking the next argument as its value (never itself examined as an option). An option
// in the last position is ignored; repeated options come out in order.
std::vector<StartupOption> ScanOptions(int argc, char** argv);

// The options of a check run: "-CheckFrames N" makes the run one (no window, no settings).
struct CheckOptions {
  bool requested = false;  // "-CheckFrames" was given, with a value or in the last position
  uint32_t frames = 0;
  // Zero: the first input's size.
  uint32_t width = 0;
  uint32_t height = 0;
  std::string plugin;
  std::string input1;
  std::string input2;
  std::vector<std::string> setParameters;  // "Name=Value", in order
  std::string saveOutput;
  std::string compareOutput;
  int tolerance = 0;
  std::string report;
  bool sweep = false;
  // "-CallTimeout": seconds a plugin call may take before the run ends as hung; 0 never. Unset: the default.
  std::optional<double> callTimeout;
  // The clock: frame k (from 0) is sent startTime + k / frameRate seconds at the tempo, unless realTime follows
  // the wall clock from startTime.
  double startTime = 0.0;
  double frameRate = kDefaultFrameRate;
  double tempo = kDefaultTempo;
  bool realTime = false;
  // "-TimeUnit": the unit code 20 uses; the window stores a given one for the plugin it starts with.
  std::optional<TimeUnit> timeUnit;
  // "-CheckResize": the size the output changes to halfway; zero for no resize check.
  uint32_t resizeWidth = 0;
  uint32_t resizeHeight = 0;
  // "-CheckInstances": instances run side by side, each checked against a lone one.
  uint32_t instances = 1;
  // One line per option value that cannot be used; a check with any of these does not run.
  std::vector<std::string> errors;
};

// All options, the window run's included, matched as ScanOptions matches them: "-CheckFrames", "-CheckSize",
// "-SetParameter" (repeatable), "-SaveOutput", "-CompareOutput", "-Tolerance", "-Report", "-CallTimeout",
// "-StartTime", "-FrameRate", "-Tempo", "-TimeUnit", "-CheckResize" and "-CheckInstances" take the next
// argument; "-SweepParameters" and "-RealTime" take none. Later values replace earlier ones. Every value that
// cannot be used (missing because the option is last, an empty path, not a number, out of range) is one line
// in `errors`; the size's limit of the device is checked by the run.
CheckOptions ScanCheckOptions(int argc, char** argv);

// "-CallTimeout <seconds>": a number from 0 to 86400 (0: no limit). Nothing, with the line in error, for a
// value that is not one.
std::optional<double> ParseCallTimeout(const std::string& value, std::string& error);

// Applies the options in order, with the OpenGL context current on the calling thread (selecting a plugin
// instantiates it). A plugin that was selected is described in the log; an empty plugin path selects
// nothing and is no failure.
void ApplyStartupOptions(const std::vector<StartupOption>& options, StartupTarget& target);

// The plugin's identity and every parameter as info lines.
void DescribePlugin(const std::string& path, const PluginInstance& instance);

}  // namespace kavrin
