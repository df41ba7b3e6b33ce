// The headless check run: one plugin through the same plugin pass for a number of frames on an offscreen
// output, with no window and no settings, then its output image, comparison, report and exit code.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/CheckReport.h"
#include "app/CommandLine.h"
#include "app/FFGLRecords.h"
#include "app/GLStateGuard.h"
#include "app/HostClock.h"
#include "engine/managers/EngineHandles.h"
#include "framework/Example.h"
#include "vulkan/DeviceMatch.h"

namespace vorn {
class OpenGLContext;
}  // namespace vorn

namespace kavrin {

class CheckCopy;
class CheckDiagnostics;
struct PluginCallInProgress;
class OutputPass;
class PluginInstance;
class PluginStage;

// One value for one parameter, resolved from "Name=Value" against the plugin.
struct ParameterSetting {
  uint32_t index = 0;
  bool text = false;
  float number = 0.0f;
  std::string textValue;
  // "Name=Value" as the report shows it and "-SetParameter" takes it back.
  std::string display;
};

// Resolves "Name=Value": the parameter by its exact name; the value read in the parameter's type (a number,
// "true"/"false" for booleans, an option element's name or number, a text, a file path). Nothing, with the
// reason in error, when the name or the value does not fit.
std::optional<ParameterSetting> ResolveParameter(const PluginInstance& instance, const std::string& assignment,
                                                 std::string& error);

// The parameter's value as the plugin has it now, and a value set.
ParameterSetting ReadSetting(const PluginInstance& instance, uint32_t index);
void ApplySetting(PluginInstance& instance, const ParameterSetting& setting);

// The instance check's values for instance `step` (1 to steps - 1): each parameter moved away from `base` to
// another point of its range (numbers spread evenly, the option element `step` places on, booleans flipped,
// texts with a number added); events and files stay.
std::vector<ParameterSetting> MovedSettings(const PluginInstance& instance, const std::vector<ParameterSetting>& base,
                                            uint32_t step, uint32_t steps);

// The values a sweep visits for every parameter in turn: each option element, both boolean states, a few
// texts, numbers at minimum, middle and maximum of the range.
std::vector<ParameterSetting> SweepSettings(const PluginInstance& instance, const std::string& filePath);

// Main thread: construction, Execute (which runs the engine), destruction. The render thread calls the frame
// hooks. The plugin runs on a stage of its own, loaded directly from its file with nothing stored. The context is not
// owned and must outlive the object; it must be current on the calling thread when Execute starts and is current there
// again when it returns.
class CheckRun : public vorn::Example {
 public:
  CheckRun(vorn::OpenGLContext* context, std::optional<vorn::DeviceMatch> deviceMatch, CheckOptions options);
  ~CheckRun() override;

  // The whole check; the process exit code (0, kExitCheckFindings, kExitCheckNotLoadable,
  // kExitCheckUnusable, or Run's start-up code). A plugin crash never returns here.
  int Execute();
  const CheckReportData& Report() const { return report_; }
  // The plugin's own pixels of the last frame; empty before it rendered.
  const RgbaImage& Output() const { return output_; }

  bool SetupOutputs(vorn::GfxOutputManager& outputs) override;
  bool Initialize() override;
  void Deinitialize() override;
  void Build(vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard) override;
  void BeforeExecution(vorn::FrameBlackboard& blackboard) override;
  void AfterExecution(vorn::FrameBlackboard& blackboard) override;
  void BeforeRenderThreadJoin() override;

 private:
  // The plugin pass's frame, around the pass's own work, with the context current (render thread).
  void BeforePluginFrame();
  void AfterPluginFrame(uint32_t framebuffer, uint32_t width, uint32_t height);

  // The size frame `frame` (from 1) renders at: the resize check's after half the frames.
  std::pair<uint32_t, uint32_t> FrameSize(uint64_t frame) const;
  // The state check of one frame into the run's violations.
  void RecordCheck(const GLCheckReport& check, uint64_t frame);
  // The instance check's side-by-side instances, with the context current; false after the reason is logged.
  bool CreateSideBySide();
  // At the last frame, on the render thread: the copies created now replay the frames and are compared.
  void FinishResizeCheck(std::span<const FFGLTexture> inputs);
  void FinishInstanceCheck(std::span<const FFGLTexture> inputs);
  // A PNG for a finding, beside the report; empty when it could not be written.
  std::string WriteFindingImage(const std::string& suffix, const RgbaImage& image);
  // Every option value, the sizes against the device's limits, the output paths and the input images'
  // headers, before anything is loaded; one line per value that cannot be used. Fills the run's size.
  std::vector<std::string> CheckOptionValues();
  bool LoadPlugin();
  // False when a -SetParameter names no parameter or gives a value its type cannot take.
  bool ApplySettings();
  // What the plugin claimed beyond Kavrin's bounds, as problems of the report; each one is a finding.
  void TakeBoundNotices();
  void DescribeParameters();
  // The report as it stands, from the parts the frames fill.
  CheckReportData Collect() const;
  int Finish(int exitCode);
  static void CaptureLog(const char* text);
  // What a run that ends inside a plugin call reports: the crash prefix (when a report is written) and the
  // data for the summary, as of the call about to be made. From the thread making the calls.
  void PublishState(CheckReportData data, uint64_t frame);
  // The report and summary of a call that never returned, then the end of the process. Any thread.
  [[noreturn]] void EndInsideCall(const PluginCallInProgress& call, int exitCode);

  vorn::OpenGLContext* context_;
  CheckOptions options_;
  std::string input1Path_;
  std::string input2Path_;
  // The library, its instance, the inputs, the plugin pass and the watchdog.
  std::unique_ptr<PluginStage> stage_;
  std::unique_ptr<OutputPass> outputPass_;
  std::unique_ptr<CheckDiagnostics> diagnostics_;

  CheckReportData report_;
  // The values every parameter has outside the sweep, and this frame's ("Name=Value").
  std::vector<ParameterSetting> base_;
  std::vector<std::string> current_;
  std::vector<ParameterSetting> sweep_;
  std::optional<size_t> sweepChanged_;

  // What each rendered frame was sent and its size, for the copies' replays (only with the checks that need it).
  struct FrameRecord {
    ClockReading reading;
    uint32_t width = 0;
    uint32_t height = 0;
  };
  std::vector<FrameRecord> frameRecords_;
  std::vector<std::vector<ParameterSetting>> instanceValues_;
  std::vector<std::unique_ptr<CheckCopy>> sideBySide_;
  bool copiesDiffer_ = false;

  bool finished_ = false;
  bool inputFailed_ = false;
  std::atomic<uint64_t> rendered_{0};
  uint64_t built_ = 0;
  bool stopRequested_ = false;
  std::vector<CheckViolation> violations_;
  // Bound notices of the library already in the report's problems.
  size_t boundNotices_ = 0;
  RgbaImage output_;

  std::mutex stateLock_;
  CheckReportData stateData_;
  std::string statePrefix_;
  std::vector<std::string> stateParameters_;

  mutable std::mutex logLock_;
  std::vector<std::string> log_;
  uint64_t logDropped_ = 0;
};

// The process's check run: Execute on a CheckRun made with the options; the exit code. Installs the crash
// handler with the run's log and report.
int RunCheck(vorn::OpenGLContext& context, const vorn::DeviceMatch& match, const CheckOptions& options);

}  // namespace kavrin
