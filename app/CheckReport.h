// What a check run found, and its three forms: the JSON report, the crash report's opening part and the
// short summary for the console; plus the image comparison and PNG writing it uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/PluginDiagnostics.h"

namespace kavrin {

// A check run's exit codes (0: clean). 12, a plugin crash, is kExitPluginCrashed in CrashReport.h; 14, a plugin
// call that never returned, kExitPluginHung in CallWatchdog.h; 128 plus a signal's number, a run stopped by
// SIGTERM, SIGINT or SIGHUP (StopSignals.h). The run's own start-up failures keep their codes (-1 to -6, -100,
// -102).
constexpr int kExitCheckFindings = 10;     // state violations, OpenGL errors or image differences
constexpr int kExitCheckNotLoadable = 11;  // the plugin could not be loaded or instantiated
constexpr int kExitCheckUnusable = 13;     // an option value, an input, the reference or an output file failed

struct CheckViolation {
  std::string message;
  // Inclusive frame ranges, in order; frames count from 1.
  std::vector<std::pair<uint64_t, uint64_t>> frames;
  uint64_t frameCount = 0;
  // Every parameter at its first frame, as "-SetParameter" takes it.
  std::vector<std::string> firstParameters;
};

struct CheckParameter {
  std::string name;
  std::string type;
  // As "-SetParameter" takes it: a number, an option element's name, a text or a path.
  std::string value;
};

struct CheckComparison {
  std::string reference;
  int tolerance = 0;
  bool sizeMatches = false;
  uint32_t width = 0, height = 0;  // the output's
  uint32_t referenceWidth = 0, referenceHeight = 0;
  uint64_t differingPixels = 0;
  std::string diffImage;  // empty when none was written
};

// The clock the run sent the plugin.
struct CheckClock {
  double start = 0.0;  // seconds
  double frameRate = 60.0;
  std::string unit = "seconds";
  double tempo = 120.0;
  bool realTime = false;
  bool pluginTakesTime = false;
  // What the last frame was sent: the time in the unit, and the bar's phase.
  double lastTime = 0.0;
  double lastBarPhase = 0.0;
};

// "-CheckResize": the stage's instance resized halfway against one created at the new size.
struct CheckResizeResult {
  uint32_t width = 0, height = 0;
  uint64_t atFrame = 0;  // the first frame at the new size
  uint64_t differingPixels = 0;
  // Written only when they differ: the resized instance's last frame and the created one's.
  std::string resizedImage;
  std::string createdImage;
};

// "-CheckInstances": each instance run side by side against a lone one with its values.
struct CheckInstanceResult {
  uint32_t instance = 0;            // from 1; the first has the values given
  std::vector<std::string> values;  // as "-SetParameter" takes them
  uint64_t differingPixels = 0;
  // Written only when they differ.
  std::string sideBySideImage;
  std::string aloneImage;
};

struct CheckReportData {
  std::string pluginPath;
  bool loaded = false;
  std::string name, uniqueId, version, type;
  uint32_t width = 0, height = 0;
  uint64_t framesRequested = 0;
  uint64_t framesRendered = 0;
  bool sweep = false;
  CheckClock clock;
  std::vector<CheckParameter> parameters;
  // Option and parameter problems the run went on with (an unknown parameter name, for example).
  std::vector<std::string> problems;
  std::vector<CheckViolation> violations;
  std::vector<std::string> log;
  uint64_t logDropped = 0;
  std::vector<DebugMessageRecord> debugMessages;
  TimingSummary cpu, gpu;
  std::string output;  // the written PNG, empty when none
  std::optional<CheckComparison> comparison;
  std::optional<CheckResizeResult> resizeCheck;
  // Empty without the instance check.
  std::vector<CheckInstanceResult> instanceCheck;
};

// "clean", "findings", "not loadable", "unusable", "crashed", "hung", "interrupted" (129 to 192) or "failed"
// (another non-zero code).
std::string_view CheckResultName(int exitCode);

// The whole report: every member of the data, then "crash": null, "result" and "exitCode".
std::string FormatReport(const CheckReportData& data, int exitCode);
// The report up to the crash's own members: the data's members, then `"crash": {"frame": N, "parameters":
// [...], ` ready for the crash handler to complete.
std::string FormatCrashPrefix(const CheckReportData& data, uint64_t frame, const std::vector<std::string>& parameters);
// A few lines for the console: the plugin, the frames, the violations, the comparison, the timing, the result.
std::vector<std::string> FormatSummary(const CheckReportData& data, int exitCode);

// The report of a run that ends inside a plugin call that never returned: the published crash prefix (or, when
// none, the opening of a report), completed with the call, `"fault": "hung"`, the time limit, the result and the
// exit code.
struct HungCallReport {
  std::string plugin;
  uint32_t code = 0;
  std::string call;  // the call's name
  uint64_t instance = 0;
  double seconds = 0.0;
};
std::string FormatHungReport(const std::string& crashPrefix, const HungCallReport& call, int exitCode);
// The summary of such a run: the plugin and frames, the message naming the call, the parameter values of its
// frame as "-SetParameter" takes them, the result.
std::vector<std::string> FormatHungSummary(const CheckReportData& data, const std::string& message,
                                           const std::vector<std::string>& parameters, int exitCode);

// 8-bit RGBA, rows top to bottom.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

struct ImageDifference {
  uint64_t differingPixels = 0;
  // The output darkened to a third, differing pixels in opaque magenta.
  RgbaImage image;
};

// The pixels where any channel, alpha included, differs by more than the tolerance. Nothing when the sizes
// differ.
std::optional<ImageDifference> CompareImages(const RgbaImage& output, const RgbaImage& reference, int tolerance);

// Written whole or not at all; false after one error line.
bool WritePngFile(const std::string& path, const RgbaImage& image);

// Where the difference image goes: "<report without extension>.diff.png" beside the report, else beside the
// saved output, else "kavrin-check.diff.png" in the working folder.
std::string DiffImagePath(const std::string& report, const std::string& output);
// The same place with another ending: "<report without extension>.<suffix>.png" and so on.
std::string BesideReportPath(const std::string& report, const std::string& output, const std::string& suffix);

// A JSON string literal, quotes included.
std::string JsonString(std::string_view text);

}  // namespace kavrin
