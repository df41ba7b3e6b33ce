// The control panel along the window's left edge: drawn from a read-only view of what runs, it returns what
// the user asked for (a plugin or image chosen, a value set or reset, a reload, a section opened or closed)
// instead of doing it, so the application applies the requests between frames on one thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/FFGLRecords.h"
#include "app/HostClock.h"
#include "app/PluginDiagnostics.h"

namespace kavrin {

// One parameter of the running plugin. Type and group are there for every parameter; the rest only for those
// whose widget shows (an open group, visible to the plugin), and their colour group's other three values.
struct PanelParameter {
  uint32_t type = 0;
  std::string group;
  // The widget shows and the fields below are read.
  bool shown = false;
  std::string name;
  float number = 0.0f;
  std::string text;
  float minimum = 0.0f;
  float maximum = 1.0f;
  std::vector<std::string> elementNames;
  std::vector<float> elementValues;
  std::vector<std::string> fileExtensions;

  // Back to a fresh parameter's values, keeping the texts' and lists' storage (the panel refills every frame).
  void Reset() {
    type = 0;
    group.clear();
    shown = false;
    name.clear();
    number = 0.0f;
    text.clear();
    minimum = 0.0f;
    maximum = 1.0f;
    elementNames.clear();
    elementValues.clear();
    fileExtensions.clear();
  }
};

// The plugin pass's diagnostics as the sections show them.
struct PanelDiagnostics {
  uint64_t framesRendered = 0;
  std::vector<ViolationRecord> violations;
  TimingSummary cpu;
  TimingSummary gpu;
  std::vector<float> cpuHistory;
  std::vector<float> gpuHistory;
  std::vector<DebugMessageRecord> debugMessages;
  uint64_t droppedDebugMessages = 0;
};

// The host's clock as the Time and Tempo sections show it.
struct PanelClock {
  bool playing = true;
  double speed = 1.0;
  // In the unit, as the plugin is sent it.
  double time = 0.0;
  TimeUnit unit = TimeUnit::Seconds;
  double tempo = kDefaultTempo;
  double barPhase = 0.0;
};

struct PanelView {
  // The panel's width is 360 units at this scale.
  float uiScale = 1.0f;
  // The stored paths, shown in the rows (a failed choice shows the stored path again).
  std::string pluginPath;
  std::string input1Path;
  std::string input2Path;
  // Why the latest selection or reload failed; shown in red under the plugin row.
  std::string reloadFailure;
  // With a plugin that answers.
  std::optional<FFGLInfo> info;
  // What the plugin answered when asked whether it takes the time (code 10).
  bool takesTime = false;
  // With a plugin stage.
  std::optional<PanelClock> clock;
  // Empty without a running instance.
  std::vector<PanelParameter> parameters;
  // Without a plugin pass the diagnostic sections stay empty.
  std::optional<PanelDiagnostics> diagnostics;
  // Stored open states by section label; a label not in it is open.
  std::map<std::string, bool> openStates;

  bool IsOpen(const std::string& label) const {
    const auto it = openStates.find(label);
    return it == openStates.end() || it->second;
  }
};

namespace panel {
struct SelectPlugin {
  std::string path;
  bool operator==(const SelectPlugin&) const = default;
};
struct SelectInput {
  int which = 1;  // 1 or 2
  std::string path;
  bool operator==(const SelectInput&) const = default;
};
struct SetNumber {
  uint32_t index = 0;
  float value = 0.0f;
  bool operator==(const SetNumber&) const = default;
};
struct SetText {
  uint32_t index = 0;
  std::string text;
  bool operator==(const SetText&) const = default;
};
// Back to the plugin's default, as a number or a text by the parameter's type.
struct ResetValue {
  uint32_t index = 0;
  bool operator==(const ResetValue&) const = default;
};
// An event parameter pressed: 1 then 0 at once, nothing stored.
struct PressEvent {
  uint32_t index = 0;
  bool operator==(const PressEvent&) const = default;
};
struct Reload {
  bool operator==(const Reload&) const = default;
};
// A section's header toggled, or drawn for the first time with a label the view does not hold.
struct SetSectionOpen {
  std::string label;
  bool open = true;
  bool operator==(const SetSectionOpen&) const = default;
};

// The transport: play or pause, back to zero, a speed of kClockSpeeds.
struct PlayClock {
  bool play = true;
  bool operator==(const PlayClock&) const = default;
};
struct RewindClock {
  bool operator==(const RewindClock&) const = default;
};
struct SetClockSpeed {
  double speed = 1.0;
  bool operator==(const SetClockSpeed&) const = default;
};
// The unit the running plugin is sent its time in.
struct SetTimeUnit {
  TimeUnit unit = TimeUnit::Seconds;
  bool operator==(const SetTimeUnit&) const = default;
};
struct SetTempo {
  double beatsPerMinute = kDefaultTempo;
  bool operator==(const SetTempo&) const = default;
};
// A tap of the tap-tempo button; the application times it.
struct TapTempo {
  bool operator==(const TapTempo&) const = default;
};
struct RestartBar {
  bool operator==(const RestartBar&) const = default;
};

}  // namespace panel

using PanelAction =
    std::variant<panel::SelectPlugin, panel::SelectInput, panel::SetNumber, panel::SetText, panel::ResetValue,
                 panel::PressEvent, panel::Reload, panel::SetSectionOpen, panel::PlayClock, panel::RewindClock,
                 panel::SetClockSpeed, panel::SetTimeUnit, panel::SetTempo, panel::TapTempo, panel::RestartBar>;

// "SetNumber 14 4.000000" and so on, for logs and test failures.
std::string Describe(const PanelAction& action);

// The height of each Timing plot in units (pixels at UI scale 1), across the panel's width: a spike stands
// out from the frames around it.
constexpr float kTimingPlotUnits = 60.0f;

// Render thread (or any one thread), between ImGui's NewFrame and Render. The file dialog opened by a row's
// "Browse" is the process's; a file chosen in it comes back as an action like a typed path.
class ControlPanel {
 public:
  // Draws the "Main Window" from the view; the requests of this frame, in the order they were made.
  std::vector<PanelAction> Draw(const PanelView& view);

 private:
  bool Section(const std::string& label);
  void DrawInputs();
  void DrawPluginInfo();
  void DrawParameters();
  // Draws parameter `index`; the number of parameters it covers (4 for a colour group).
  uint32_t DrawParameter(uint32_t index, const std::vector<uint32_t>& types);
  void DrawTime();
  void DrawTempo();
  void DrawStateCheck();
  void DrawTiming();
  void DrawDebugMessages();

  // Valid during Draw.
  const PanelView* view_ = nullptr;
  std::vector<PanelAction> actions_;
  // Open states set during this frame: a group split by other parameters has a second header that follows
  // the first at once.
  std::map<std::string, bool> changed_;
  // The path fields' texts, drawn every frame.
  std::string pluginEdit_, input1Edit_, input2Edit_;
};

}  // namespace kavrin
