// The check run: the plugin loaded and set from the options, N frames through the plugin pass onto an
// offscreen output, the state check of every frame gathered, then the output, comparison and report.
#include "app/CheckRun.h"

#include <GL/glew.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/CallWatchdog.h"
#include "app/CheckCopy.h"
#include "app/CrashReport.h"
#include "app/CurrentContext.h"
#include "app/CurrentPluginCall.h"
#include "app/EntryPoint.h"
#include "app/FFGLCodes.h"
#include "app/InputImage.h"
#include "app/OutputPass.h"
#include "app/PluginDiagnostics.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "app/PluginStage.h"
#include "app/RenderPassFFGL.h"
#include "app/StopSignals.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "output/GfxOutputManager.h"
#include "output/GfxOutputTypeOffscreen.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/TextWriters.h"
#include "threading/MainThread.h"
#include "threading/ProgramClock.h"
#include "vkgl/OpenGLContext.h"
#include "vkgl/VKGLManager.h"

namespace kavrin {

namespace {

// Frames that may be built without the plugin rendering (interop skipped a frame) before the run gives up.
constexpr uint64_t kStallFrames = 600;
// Caps the plugin log lines kept for the report; CaptureLog counts each later line in logDropped_
// instead of storing it.
constexpr size_t kMaxLogLines = 1000;
// The offscreen output only gives the graph a target; the plugin's pixels are read from OpenGL.
constexpr uint32_t kOutputSide = 64;

// The run that CaptureLog, a plain function handed to the plugin, appends to. LoadPlugin sets it,
// and the destructor clears it only while it still points at that run.
std::atomic<CheckRun*> capturingRun{nullptr};

// Maps a parameter type code to the name the report shows; a code outside the list reads as "Type"
// and its number, for example "Type 99".
std::string TypeName(uint32_t type) {
  switch (type) {
    case FFGLBoolean: return "Boolean";
    case FFGLEvent: return "Event";
    case FFGLRed: return "Red";
    case FFGLGreen: return "Green";
    case FFGLBlue: return "Blue";
    case FFGLStandard: return "Standard";
    case FFGLOption: return "Option";
    case FFGLFile: return "File";
    case FFGLText: return "Text";
    case FFGLHue: return "Hue";
    case FFGLSaturation: return "Saturation";
    case FFGLBrightness: return "Brightness";
    case FFGLAlpha: return "Alpha";
    default: return "Type " + std::to_string(type);
  }
}

// The shortest text that reads back as the same float.
std::string FormatNumber(float value) {
  // std::to_chars without a format gives the shortest round-trip form; if it fails, "0" is shown
  // instead.
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return error == std::errc() ? std::string(buffer, end) : "0";
}

// The whole text must be one finite number: "" and "1.5x" are refused, and so are "inf" and "nan",
// which from_chars accepts but isfinite rejects. As with any from_chars, a leading '+' is not
// accepted.
std::optional<float> ParseNumber(const std::string& text) {
  float value = 0.0f;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Builds a numeric setting whose display is "name=shown", for example "Speed=0.5". The display is
// also how the parameter appears in the report and the crash summary.
ParameterSetting NumberSetting(uint32_t index, const std::string& name, float value, const std::string& shown) {
  ParameterSetting setting;
  setting.index = index;
  setting.number = value;
  setting.display = name + "=" + shown;
  return setting;
}

// Shows the value in its shortest float form.
ParameterSetting NumberSetting(uint32_t index, const std::string& name, float value) {
  return NumberSetting(index, name, value, FormatNumber(value));
}

// The text flag makes ApplySetting use SetTextValue; the number stays at its default.
ParameterSetting TextSetting(uint32_t index, const std::string& name, const std::string& text) {
  ParameterSetting setting;
  setting.index = index;
  setting.text = true;
  setting.textValue = text;
  setting.display = name + "=" + text;
  return setting;
}

// An option's value shown as its element's name when one has exactly that value.
ParameterSetting OptionSetting(const PluginInstance& instance, uint32_t index, const std::string& name, float value) {
  // Matching is by exact float equality, and the first element with that value gives the name, so
  // with duplicate values the earliest wins. With no match, the plain number is shown.
  const uint32_t count = instance.GetElementCount(index);
  for (uint32_t e = 0; e < count; ++e)
    if (instance.GetElementValue(index, e) == value)
      return NumberSetting(index, name, value, instance.GetElementName(index, e));
  return NumberSetting(index, name, value);
}

}  // namespace

// Reads the instance's current value as a setting. This is used for the base values after the
// options are applied and for the values a resize copy is created with.
ParameterSetting ReadSetting(const PluginInstance& instance, uint32_t index) {
  const PluginLibrary& library = instance.Library();
  const std::string name = library.GetParameterName(index);
  const uint32_t type = library.GetParameterType(index);
  // Text parameters are read as text. An option parameter is shown by its element's name where one
  // matches.
  if (FFGLIsTextParameter(type)) return TextSetting(index, name, instance.GetTextValue(index));
  if (type == FFGLOption) return OptionSetting(instance, index, name, instance.GetNumberValue(index));
  return NumberSetting(index, name, instance.GetNumberValue(index));
}

// Applies one parameter, text or number according to the flag set when the setting was built.
void ApplySetting(PluginInstance& instance, const ParameterSetting& setting) {
  if (setting.text)
    instance.SetTextValue(setting.index, setting.textValue);
  else
    instance.SetNumberValue(setting.index, setting.number);
}

// The plugin pass's diagnostics for the report: timing over the whole run, debug messages as recorded.
// Snapshotted before the instance leaves the pass, which resets them.
class CheckDiagnostics {
 public:
  // Copies the pass's timing and messages so that they outlive the pass's own record.
  void Take(const PluginDiagnostics& diagnostics) {
    cpu_ = diagnostics.CpuTimingOverall();
    gpu_ = diagnostics.GpuTimingOverall();
    messages_ = diagnostics.DebugMessages();
  }
  // Overwrites the report's timing and debug messages with the snapshot.
  void Into(CheckReportData& data) const {
    data.cpu = cpu_;
    data.gpu = gpu_;
    data.debugMessages = messages_;
  }

 private:
  TimingSummary cpu_, gpu_;
  std::vector<DebugMessageRecord> messages_;
};

// Splits "name=value" at the first '='; with no '=', the whole text is the name and the value is
// empty. Names must match exactly, and the lowest index wins. On failure, `error` holds the
// message and nothing is returned. For example, "Mode=Blur" resolves to the value of the element
// named "Blur".
std::optional<ParameterSetting> ResolveParameter(const PluginInstance& instance, const std::string& assignment,
                                                 std::string& error) {
  const size_t equals = assignment.find('=');
  const std::string name = assignment.substr(0, equals);
  const std::string value = equals == std::string::npos ? std::string() : assignment.substr(equals + 1);
  const PluginLibrary& library = instance.Library();
  const uint32_t count = library.GetParameterCount();
  std::string known;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string candidate = library.GetParameterName(i);
    if (candidate != name) {
      // Collects every name that did not match. It is used only when no parameter matches, so by
      // then it lists all of them.
      known += (known.empty() ? "'" : ", '") + candidate + "'";
      continue;
    }
    const uint32_t type = library.GetParameterType(i);
    if (FFGLIsTextParameter(type)) return TextSetting(i, name, value);
    if (type == FFGLOption) {
      const uint32_t elements = instance.GetElementCount(i);
      std::string names;
      for (uint32_t e = 0; e < elements; ++e) {
        const std::string element = instance.GetElementName(i, e);
        // An element name is tried before a number. "Mode=2" falls through to the number 2, which
        // is then shown by the name of the element whose value is 2, if there is one.
        if (element == value) return NumberSetting(i, name, instance.GetElementValue(i, e), element);
        names += (names.empty() ? "'" : ", '") + element + "'";
      }
      if (const std::optional<float> number = ParseNumber(value)) return OptionSetting(instance, i, name, *number);
      error = "-SetParameter \"" + assignment + "\": '" + value + "' is neither an element of '" + name + "' (" +
              names + ") nor a number.";
      return std::nullopt;
    }
    // Boolean and event parameters also take true/on and false/off. Anything else must be a
    // number, so "2" is accepted as-is.
    if (type == FFGLBoolean || type == FFGLEvent) {
      if (value == "true" || value == "on") return NumberSetting(i, name, 1.0f);
      if (value == "false" || value == "off") return NumberSetting(i, name, 0.0f);
    }
    if (const std::optional<float> number = ParseNumber(value)) return NumberSetting(i, name, *number);
    error = "-SetParameter \"" + assignment + "\": '" + value + "' is not a number for parameter '" + name + "'.";
    return std::nullopt;
  }
  error = "-SetParameter \"" + assignment + "\": the plugin has no parameter '" + name + "' (it has " +
          (known.empty() ? std::string("none") : known) + ").";
  return std::nullopt;
}

// Builds the list of single-parameter changes a sweep steps through, one per frame, parameter
// after parameter. Text parameters give 4 entries, file parameters 3, boolean and event parameters
// 2, other numbers 3 (minimum, middle, maximum), and an option one entry per element with a finite
// value. For example, a plugin with one standard and one boolean parameter sweeps 5 values.
std::vector<ParameterSetting> SweepSettings(const PluginInstance& instance, const std::string& filePath) {
  const PluginLibrary& library = instance.Library();
  std::vector<ParameterSetting> settings;
  const uint32_t count = library.GetParameterCount();
  for (uint32_t i = 0; i < count; ++i) {
    const std::string name = library.GetParameterName(i);
    const uint32_t type = library.GetParameterType(i);
    if (type == FFGLText) {
      for (const std::string& text : {std::string(), std::string("Kavrin check"), std::string(1000, 'W'),
                                      std::string("\xC3\x9Cnic\xC3\xB6"
                                                  "de \"quoted\" \xE2\x9C\x93")})
        settings.push_back(TextSetting(i, name, text));
    } else if (type == FFGLFile) {
      // Empty, an existing file (the run's first input, as ApplySettings passes it) and a path
      // that is not expected to exist.
      for (const std::string& path : {std::string(), filePath, std::string("/nonexistent/kavrin-check.png")})
        settings.push_back(TextSetting(i, name, path));
    } else if (type == FFGLOption) {
      const uint32_t elements = instance.GetElementCount(i);
      for (uint32_t e = 0; e < elements; ++e) {
        // An element whose value is no finite number is not handed back to the plugin.
        const float value = instance.GetElementValue(i, e);
        if (std::isfinite(value)) settings.push_back(NumberSetting(i, name, value, instance.GetElementName(i, e)));
      }
    } else if (type == FFGLBoolean) {
      // Off, then on.
      settings.push_back(NumberSetting(i, name, 0.0f));
      settings.push_back(NumberSetting(i, name, 1.0f));
    } else if (type == FFGLEvent) {
      // Fired, then released, so the value sweeps back to 0.
      settings.push_back(NumberSetting(i, name, 1.0f));
      settings.push_back(NumberSetting(i, name, 0.0f));
    } else {
      // The range's bounds are finite (GetParameterRange); halves first, so the middle of the widest range is too.
      const FFGLRange range = library.GetParameterRange(i);
      for (float value : {range.minimum, range.minimum / 2.0f + range.maximum / 2.0f, range.maximum})
        settings.push_back(NumberSetting(i, name, value));
    }
  }
  return settings;
}

// Values for side-by-side instance step+1 of `steps`, derived from the base values so that each
// instance draws differently where the type allows it.
std::vector<ParameterSetting> MovedSettings(const PluginInstance& instance, const std::vector<ParameterSetting>& base,
                                            uint32_t step, uint32_t steps) {
  const PluginLibrary& library = instance.Library();
  std::vector<ParameterSetting> moved;
  for (const ParameterSetting& setting : base) {
    const uint32_t i = setting.index;
    const std::string name = library.GetParameterName(i);
    const uint32_t type = library.GetParameterType(i);
    if (type == FFGLEvent || type == FFGLFile) {
      // An event is no state; another file would need one that exists.
      moved.push_back(setting);
    } else if (type == FFGLText) {
      // For example, "abc" becomes "abc 2" for step 1.
      moved.push_back(TextSetting(i, name, setting.textValue + " " + std::to_string(step + 1)));
    } else if (type == FFGLBoolean) {
      // There are only two states, so every moved instance gets the opposite of the base value,
      // whatever its step.
      moved.push_back(NumberSetting(i, name, setting.number > 0.0f ? 0.0f : 1.0f));
    } else if (type == FFGLOption) {
      const uint32_t elements = instance.GetElementCount(i);
      uint32_t at = 0;
      while (at < elements && instance.GetElementValue(i, at) != setting.number) ++at;
      const float value =
          elements > 0 ? instance.GetElementValue(i, (at % elements + step) % elements) : setting.number;
      // A non-finite element value keeps the base setting.
      moved.push_back(std::isfinite(value) ? OptionSetting(instance, i, name, value) : setting);
    } else {
      // Another point of the range for each step, spread evenly around from the given value.
      const FFGLRange range = library.GetParameterRange(i);
      // The span is computed in double so that a range as wide as the float limits does not
      // overflow.
      const double span = static_cast<double>(range.maximum) - range.minimum;
      // A zero span places the value at the start.
      double at = span != 0.0 ? (setting.number - range.minimum) / span : 0.0;
      // For example, with a range of 0..10, a base of 5 and 4 steps, step 1 gives 0.75, so 7.5.
      // Step 3 gives 1.25, which wraps to 0.25, so 2.5.
      at = std::clamp(at, 0.0, 1.0) + static_cast<double>(step) / steps;
      if (at > 1.0) at -= 1.0;
      moved.push_back(NumberSetting(i, name, static_cast<float>(range.minimum + at * span)));
    }
  }
  return moved;
}

CheckRun::CheckRun(vorn::OpenGLContext* context, std::optional<vorn::DeviceMatch> deviceMatch, CheckOptions options)
    : Example("Kavrin", std::move(deviceMatch)),
      context_(context),
      options_(std::move(options)),
      stage_(std::make_unique<PluginStage>(context, PluginStage::Setup{"CheckRun", nullptr, false})),
      diagnostics_(std::make_unique<CheckDiagnostics>()) {
  // The stage calls these around each plugin frame: the first before the plugin renders, the
  // second with the framebuffer holding its pixels.
  stage_->SetFrameHooks(
      [this] { BeforePluginFrame(); },
      [this](uint32_t framebuffer, uint32_t width, uint32_t height) { AfterPluginFrame(framebuffer, width, height); });
  report_.pluginPath = options_.plugin;
  report_.framesRequested = options_.frames;
  report_.sweep = options_.sweep;
  report_.clock.start = options_.startTime;
  report_.clock.frameRate = options_.frameRate;
  // Without a unit option, the report says seconds, as the stage is set up in Execute.
  report_.clock.unit = TimeUnitName(options_.timeUnit.value_or(TimeUnit::Seconds));
  report_.clock.tempo = options_.tempo;
  report_.clock.realTime = options_.realTime;
}

// Clears the capture pointer only if it is still this run, so a newer run's capture is not undone.
CheckRun::~CheckRun() {
  CheckRun* self = this;
  capturingRun.compare_exchange_strong(self, nullptr);
  stage_->ReleaseInputs();
  // Held for the rest of the destructor, while the copies, the plugin and the output pass are
  // released.
  CurrentContext current(context_);
  sideBySide_.clear();
  stage_->ReleasePlugin();
  outputPass_.reset();
  // The passes, then the watchdog: the plugin's deinstantiation above is watched too.
  stage_.reset();
}

// Gathers every option problem rather than stopping at the first. Sizes are bounded by the smaller
// of the texture and renderbuffer limits; for example, 16384 and 8192 give 8192.
std::vector<std::string> CheckRun::CheckOptionValues() {
  std::vector<std::string> errors = options_.errors;
  // The context is current: the largest image it can render to and sample from bounds the sizes.
  GLint textureSide = 0, renderbufferSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSide);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbufferSide);
  // A negative query result reads as 0, so any size is then refused.
  const uint32_t largest = static_cast<uint32_t>(std::max(0, std::min(textureSide, renderbufferSide)));
  if (options_.width > largest || options_.height > largest)
    errors.push_back("-CheckSize '" + std::to_string(options_.width) + "x" + std::to_string(options_.height) +
                     "' is larger than this device's largest image, " + std::to_string(largest) + "x" +
                     std::to_string(largest) + ".");
  if (options_.resizeWidth > largest || options_.resizeHeight > largest)
    errors.push_back("-CheckResize '" + std::to_string(options_.resizeWidth) + "x" +
                     std::to_string(options_.resizeHeight) + "' is larger than this device's largest image, " +
                     std::to_string(largest) + "x" + std::to_string(largest) + ".");
  // With one frame, frames/2 is 0, so every frame would already be at the new size and none at the
  // old one.
  if (options_.resizeWidth && options_.frames < 2)
    errors.push_back("-CheckResize needs -CheckFrames 2 or more: the size changes after half the frames.");
  // The comparisons replay the frames with the values of the run; a sweep changes them every frame.
  if (options_.sweep && options_.resizeWidth)
    errors.push_back("-CheckResize cannot be combined with -SweepParameters.");
  if (options_.sweep && options_.instances > 1)
    errors.push_back("-CheckInstances cannot be combined with -SweepParameters.");
  // Outputs are written through links, but a device, FIFO or folder there is never replaced.
  const auto unusable = [](const std::string& path) { return !path.empty() && !vorn::File::IsReplaceableFile(path); };
  const std::string refused = " exists and is not a regular file; it is never replaced.";
  if (unusable(options_.saveOutput)) errors.push_back("-SaveOutput '" + options_.saveOutput + "'" + refused);
  // The difference image's path is only checked when a comparison is asked for.
  if (!options_.compareOutput.empty() && unusable(DiffImagePath(options_.report, options_.saveOutput)))
    errors.push_back("-CompareOutput's difference image '" + DiffImagePath(options_.report, options_.saveOutput) + "'" +
                     refused);
  if (unusable(options_.report)) {
    errors.push_back("-Report '" + options_.report + "'" + refused);
    // Cleared so that neither Finish nor the crash handler writes to it.
    options_.report.clear();
  }
  // Inputs are not looked at when an option is already wrong.
  if (!errors.empty()) return errors;

  input1Path_ = options_.input1.empty() ? DefaultInputPath("Input1.png") : options_.input1;
  input2Path_ = options_.input2.empty() ? DefaultInputPath("Input2.png") : options_.input2;
  // Only the headers are read here: the pixels are decoded once, for their upload.
  const uint32_t textureLargest = static_cast<uint32_t>(std::max(0, textureSide));
  for (const std::string* input : {&input1Path_, &input2Path_}) {
    const std::string& path = *input;
    const std::optional<ImageSize> size = ReadImageSize(path);
    if (!size) {
      errors.push_back("The input image " + path + " cannot be read.");
    } else if (size->width > textureLargest || size->height > textureLargest) {
      errors.push_back(TooLargeImageText(path, *size, textureLargest));
    } else if (input == &input1Path_) {
      report_.width = options_.width ? options_.width : size->width;
      report_.height = options_.height ? options_.height : size->height;
    }
  }
  return errors;
}

// The order is: options, plugin, settings, side-by-side instances, the clock, then the frames,
// then output and comparison. The exit code is the first that applies: a stop signal, a failed run
// (13 when an input failed), missing frames (13), an output or reference failure (13), findings
// (10), otherwise 0.
int CheckRun::Execute() {
  if (const std::vector<std::string> errors = CheckOptionValues(); !errors.empty()) {
    for (const std::string& error : errors) VORN_ERROR(error);
    report_.problems = errors;
    return Finish(kExitCheckUnusable);
  }
  if (options_.plugin.empty()) {
    const std::string error = "A check run needs -SelectPlugin with the plugin to check.";
    VORN_ERROR(error);
    report_.problems.push_back(error);
    return Finish(kExitCheckUnusable);
  }

  // From here a crash writes its report to the report path.
  SetCrashReportFile(options_.report);
  // Real hosts create an instance at the size it first renders at.
  stage_->SetInstanceSize(report_.width, report_.height);
  stage_->SetTimeUnit(options_.timeUnit.value_or(TimeUnit::Seconds));
  // A frame-0 state is published so that a hang or crash while loading still has a prefix and the
  // identity so far.
  PublishState(report_, 0);
  stage_->WatchPluginCalls(
      options_.callTimeout.value_or(kDefaultCallTimeoutSeconds),
      [this](const PluginCallInProgress& call) { EndInsideCall(call, StopSignalExitCode(kExitPluginHung)); });
  if (!LoadPlugin()) return Finish(kExitCheckNotLoadable);
  if (!ApplySettings()) return Finish(kExitCheckUnusable);
  DescribePlugin(options_.plugin, *stage_->Instance());
  if (!CreateSideBySide()) return Finish(kExitCheckNotLoadable);
  TakeBoundNotices();

  // The clock starts with the frames: a real-time run's first frame is sent the start time.
  HostClock& clock = stage_->Clock();
  const int64_t now = vorn::ProgramClock::NowNs();
  // Real time follows the wall clock from the start time; otherwise each frame advances by one
  // frame at the frame rate.
  if (options_.realTime)
    clock.FollowWallClock(options_.startTime, now);
  else
    clock.StepByFrame(options_.startTime, options_.frameRate);
  clock.SetTempo(options_.tempo, now);
  report_.clock.pluginTakesTime = stage_->PluginTakesTime();

  // The context is released for the frames and must be made current again before anything below
  // touches OpenGL.
  context_->ReleaseCurrent();
  const int run = Run();
  if (!context_->MakeCurrent()) VORN_FATAL("CheckRun: the OpenGL context could not be made current again.");
  // A stop signal outranks everything else: the code is kExitSignalBase plus the signal, for
  // example SIGINT (2) gives 130.
  if (const int signal = StopSignal()) {
    const std::string problem = std::string("The run was interrupted by ") + StopSignalName(signal) + " after " +
                                std::to_string(rendered_.load()) + " of " + std::to_string(options_.frames) +
                                " frames.";
    VORN_WARN(problem);
    report_.problems.push_back(problem);
    return Finish(kExitSignalBase + signal);
  }
  // A run that failed because an input body did not decode or upload counts as unusable, not as
  // the run's own code.
  if (run != kExitNormal) return Finish(inputFailed_ ? kExitCheckUnusable : run);
  // Fewer frames than requested, for example after the stall stop in Build.
  if (rendered_ < options_.frames) {
    report_.problems.push_back("Only " + std::to_string(rendered_.load()) + " of " + std::to_string(options_.frames) +
                               " frames were rendered.");
    return Finish(kExitCheckUnusable);
  }

  // Both outputs are attempted even when the first fails; any failure makes the run unusable.
  bool usable = true;
  if (!options_.saveOutput.empty()) {
    if (WritePngFile(options_.saveOutput, output_))
      report_.output = options_.saveOutput;
    else
      usable = false;
  }
  bool differs = false;
  if (!options_.compareOutput.empty()) {
    std::optional<DecodedImage> decoded = DecodeImageFile(options_.compareOutput);
    if (!decoded) {
      report_.problems.push_back("The reference image " + options_.compareOutput + " cannot be read.");
      usable = false;
    } else {
      CheckComparison comparison;
      comparison.reference = options_.compareOutput;
      comparison.tolerance = options_.tolerance;
      comparison.width = output_.width;
      comparison.height = output_.height;
      comparison.referenceWidth = decoded->width;
      comparison.referenceHeight = decoded->height;
      // The decoded pixels are moved, not copied; only their sizes were needed above.
      const RgbaImage reference{decoded->width, decoded->height, std::move(decoded->rgba)};
      // No result means the sizes differ: sizeMatches stays false, no difference image is written,
      // and the run counts as differing.
      if (const std::optional<ImageDifference> difference = CompareImages(output_, reference, options_.tolerance)) {
        comparison.sizeMatches = true;
        comparison.differingPixels = difference->differingPixels;
        const std::string path = DiffImagePath(options_.report, options_.saveOutput);
        if (WritePngFile(path, difference->image))
          comparison.diffImage = path;
        else
          usable = false;
      }
      differs = !comparison.sizeMatches || comparison.differingPixels > 0;
      report_.comparison = comparison;
    }
  }
  if (!usable) return Finish(kExitCheckUnusable);
  // Findings are any of: the output differs, a side-by-side or resize copy differs, a state
  // violation, or a bound notice from the library.
  return Finish(differs || copiesDiffer_ || !violations_.empty() || boundNotices_ > 0 ? kExitCheckFindings : 0);
}

// The collected data is kept in report_ too, so later readers see the final state. A report that
// cannot be written turns 0 or 10 into 13 and leaves other codes as they are; the summary is
// printed either way.
int CheckRun::Finish(int exitCode) {
  const CheckReportData data = Collect();
  report_ = data;
  if (!options_.report.empty()) {
    const std::string text = FormatReport(data, exitCode);
    // The report written now is the last word: a later crash must not replace it with an older text.
    SetCrashReportFile({});
    if (!vorn::File::WriteAll(options_.report, text.data(), text.size())) {
      VORN_ERROR("Failed writing the check report " << options_.report);
      if (exitCode == 0 || exitCode == kExitCheckFindings) exitCode = kExitCheckUnusable;
    }
  }
  for (const std::string& line : FormatSummary(data, exitCode)) PrintLine(line);
  return exitCode;
}

bool CheckRun::LoadPlugin() {
  const bool selected = stage_->SelectPlugin(options_.plugin);
  // The identity is reported also for a plugin that then gave no instance.
  if (const std::optional<FFGLInfo>& info = stage_->LoadedInfo()) {
    report_.name = FFGLInfoName(*info);
    // The identifier is a fixed-size field that need not end in a null; strnlen keeps the copy
    // inside it.
    report_.uniqueId = std::string(info->uniqueId, strnlen(info->uniqueId, sizeof(info->uniqueId)));
    report_.version = std::to_string(info->apiMajorVersion) + "." + std::to_string(info->apiMinorVersion);
    report_.type = FFGLPluginTypeName(info->pluginType);
  }
  if (!selected) return false;
  report_.loaded = true;
  // From here the plugin's lines also go into the report (those of its initialisation are in the log only).
  capturingRun.store(this);
  using SetLog = PluginLibrary::SetLogCallbackFunction;
  // The log hook is an optional export; without it, the plugin's lines reach only the log.
  if (void* hook = FindPluginExport(stage_->Library()->Module(), "SetLogCallback"))
    reinterpret_cast<SetLog>(hook)(&CheckRun::CaptureLog);
  return true;
}

// Appends only the notices added since the last call, so calling it from both Execute and
// Deinitialize does not repeat them. For example, with 2 taken and 3 now present, only the third
// is added and the count becomes 3.
void CheckRun::TakeBoundNotices() {
  if (!stage_->Library()) return;
  const std::vector<std::string> notices = stage_->Library()->BoundNotices();
  for (size_t i = boundNotices_; i < notices.size(); ++i) report_.problems.push_back(notices[i]);
  boundNotices_ = std::max(boundNotices_, notices.size());
}

// Called by the plugin, possibly from another thread, so the list is guarded by logLock_. The line
// is always forwarded to the normal log first.
void CheckRun::CaptureLog(const char* text) {
  PluginLogCallback(text);
  CheckRun* run = capturingRun.load();
  if (text == nullptr || run == nullptr) return;
  std::lock_guard lock(run->logLock_);
  if (run->log_.size() < kMaxLogLines)
    run->log_.emplace_back(text);
  else
    ++run->logDropped_;
}

// Reports every assignment that fails, not just the first. Even when some fail, base_, current_
// and the report's parameter list are still filled from the instance's values.
bool CheckRun::ApplySettings() {
  // Every value is resolved before any is applied: a typo must end the check, never run it half set.
  std::vector<ParameterSetting> settings;
  for (const std::string& assignment : options_.setParameters) {
    std::string error;
    if (std::optional<ParameterSetting> setting = ResolveParameter(*stage_->Instance(), assignment, error)) {
      settings.push_back(std::move(*setting));
      continue;
    }
    VORN_ERROR(error);
    report_.problems.push_back(error);
  }
  PluginInstance& instance = *stage_->Instance();
  // Each failed assignment adds nothing, so equal counts mean every assignment resolved.
  const bool resolved = settings.size() == options_.setParameters.size();
  if (resolved)
    for (const ParameterSetting& setting : settings) ApplySetting(instance, setting);
  const PluginLibrary& library = instance.Library();
  const uint32_t count = library.GetParameterCount();
  for (uint32_t i = 0; i < count; ++i) {
    base_.push_back(ReadSetting(instance, i));
    current_.push_back(base_.back().display);
    const std::string& display = base_.back().display;
    const std::string name = library.GetParameterName(i);
    // The value is the display without "name=": "Speed=0.5" with the name "Speed" gives "0.5". The
    // min keeps substr in range.
    report_.parameters.push_back(
        {name, TypeName(library.GetParameterType(i)), display.substr(std::min(display.size(), name.size() + 1))});
  }
  // Sweep values beyond the frame count are never applied; the warning says how many frames would
  // cover them.
  if (options_.sweep) {
    sweep_ = SweepSettings(instance, input1Path_);
    if (sweep_.size() > options_.frames) {
      const std::string problem = "The sweep has " + std::to_string(sweep_.size()) + " values but only " +
                                  std::to_string(options_.frames) + " frames run; -CheckFrames " +
                                  std::to_string(sweep_.size()) + " covers them all.";
      VORN_WARN(problem);
      report_.problems.push_back(problem);
    }
  }
  return resolved;
}

// A copy of the report with the live counters and log. It is called from the render thread during
// frames and from Finish afterwards.
CheckReportData CheckRun::Collect() const {
  CheckReportData data = report_;
  data.framesRendered = rendered_.load();
  data.violations = violations_;
  {
    std::lock_guard lock(logLock_);
    data.log = log_;
    data.logDropped = logDropped_;
  }
  // During the frames the pass's own record is current (render thread); afterwards the snapshot.
  if (stage_->Pass() && !finished_) {
    CheckDiagnostics live;
    live.Take(stage_->Pass()->Diagnostics());
    live.Into(data);
  } else {
    diagnostics_->Into(data);
  }
  return data;
}

// A 64x64 offscreen output; the run fails if the manager offers no create info for it.
bool CheckRun::SetupOutputs(vorn::GfxOutputManager& outputs) {
  const vorn::GfxOutputTypeHandle type =
      outputs.RegisterOutputType(std::make_unique<vorn::GfxOutputTypeOffscreen>(kOutputSide, kOutputSide));
  std::vector<std::unique_ptr<vorn::GfxOutputCreateInfo>> infos = outputs.EnumerateCreateInfos(type);
  if (infos.empty()) {
    VORN_ERROR("CheckRun::SetupOutputs: no offscreen output.");
    return false;
  }
  return outputs.CreateOutput(*infos.front()).IsValid();
}

bool CheckRun::Initialize() {
  CurrentContext current(context_);
  if (!stage_->Initialize(*Engine())) return false;
  const bool first = stage_->SelectInput(1, input1Path_);
  const bool second = stage_->SelectInput(2, input2Path_);
  if (!first || !second) {
    // Their headers were read before the run; a body that does not decode or upload is the input's fault.
    inputFailed_ = true;
    // When both inputs fail, the first input is named.
    report_.problems.push_back("The input image " + (first ? input2Path_ : input1Path_) + " cannot be read.");
    return false;
  }
  outputPass_ = CreateOutputPass(*Engine());
  if (!outputPass_) {
    VORN_ERROR("Failed creating output pass.");
    return false;
  }
  return true;
}

// The diagnostics are snapshotted before the plugin is released, since releasing resets the pass's
// record.
void CheckRun::Deinitialize() {
  CurrentContext current(context_);
  if (stage_->Pass()) {
    diagnostics_->Take(stage_->Pass()->Diagnostics());
    finished_ = true;
  }
  TakeBoundNotices();
  sideBySide_.clear();
  stage_->ReleasePlugin();
}

// Adds each frame's passes. built_ counts frames built with the plugin pass. With 100 frames, the
// 701st such build requests the stop once, and every later build adds nothing.
void CheckRun::Build(vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard) {
  if (rendered_ >= options_.frames) {
    // Until the stop arrives the output still gets a pass, without the plugin.
    outputPass_->SetInterfaceImage(vorn::FrameGraphImage{}, false);
    outputPass_->SetPluginImage(vorn::FrameGraphImage{}, false);
    graph.AddPass(*outputPass_);
    return;
  }
  if (++built_ > options_.frames + kStallFrames) {
    if (!stopRequested_) {
      VORN_ERROR("The check run stopped: the plugin pass has not run for " << kStallFrames << " frames.");
      stopRequested_ = true;
      vorn::MainThread::Get().RequestStop();
    }
    return;
  }
  // The frame size follows the build count, so a resize takes effect from the built frame after
  // half of them.
  const auto [width, height] = FrameSize(built_);
  const vorn::FrameGraphImage plugin = stage_->AddToFrame(graph, blackboard, width, height);
  outputPass_->SetInterfaceImage(vorn::FrameGraphImage{}, false);
  outputPass_->SetPluginImage(plugin, true);
  graph.AddPass(*outputPass_);
}

void CheckRun::BeforeExecution(vorn::FrameBlackboard& blackboard) {
  (void)blackboard;
  stage_->BeginExecution();
}

void CheckRun::AfterExecution(vorn::FrameBlackboard& blackboard) {
  (void)blackboard;
  stage_->EndExecution();
  // Requests the stop only once, after the last frame has rendered.
  if (rendered_ >= options_.frames && !stopRequested_) {
    stopRequested_ = true;
    vorn::MainThread::Get().RequestStop();
  }
}

// In a sweep, the parameter the previous frame changed goes back to its base value, then this
// frame's entry is applied. The list cycles: with 5 entries, frame 7 applies entry (7-1)%5 = 1.
void CheckRun::BeforePluginFrame() {
  // Frames count from 1, as the plugin pass's diagnostics count them.
  const uint64_t frame = rendered_.load() + 1;
  if (PluginInstance* instance = stage_->Instance(); instance && !sweep_.empty()) {
    if (sweepChanged_) {
      ApplySetting(*instance, base_[*sweepChanged_]);
      current_[*sweepChanged_] = base_[*sweepChanged_].display;
    }
    const ParameterSetting& step = sweep_[(frame - 1) % sweep_.size()];
    ApplySetting(*instance, step);
    current_[step.index] = step.display;
    sweepChanged_ = step.index;
  }
  // Only a report needs the whole data; the summary of a hang needs the identity and the values.
  if (!options_.report.empty()) {
    // With a report, the full collected data backs the crash prefix; without one, only the
    // identity, the values and the frame count are kept.
    PublishState(Collect(), frame);
  } else {
    CheckReportData data = report_;
    data.framesRendered = frame - 1;
    PublishState(std::move(data), frame);
  }
}

// The data, prefix and values are swapped in under stateLock_, so EndInsideCall, on another
// thread, reads one consistent set.
void CheckRun::PublishState(CheckReportData data, uint64_t frame) {
  std::string prefix;
  if (!options_.report.empty()) {
    prefix = FormatCrashPrefix(data, frame, current_);
    PublishCrashReportPrefix(prefix);
  }
  std::lock_guard lock(stateLock_);
  stateData_ = std::move(data);
  statePrefix_ = std::move(prefix);
  stateParameters_ = current_;
}

void CheckRun::EndInsideCall(const PluginCallInProgress& call, int exitCode) {
  // The watchdog and a stop signal may both get here: the first one tells.
  static std::atomic<bool> ending{false};
  // A second caller sleeps forever, and the first writes the report and ends the process.
  if (ending.exchange(true))
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  CheckReportData data;
  std::string prefix;
  std::vector<std::string> parameters;
  {
    std::lock_guard lock(stateLock_);
    data = stateData_;
    prefix = statePrefix_;
    parameters = stateParameters_;
  }
  const std::string message = HungCallMessage(call);
  VORN_ERROR(message);
  if (const int signal = StopSignal())
    data.problems.push_back(std::string("The run was interrupted by ") + StopSignalName(signal) +
                            " while the plugin call had not returned.");
  if (!options_.report.empty()) {
    // A crash of the plugin thread from now on must not replace this report with an older text.
    SetCrashReportFile({});
    HungCallReport hung{call.pluginPath, call.code, FFGLCallName(call.code), call.instance, call.seconds};
    const std::string text = FormatHungReport(prefix, hung, exitCode);
    if (!vorn::File::WriteAll(options_.report, text.data(), text.size()))
      VORN_ERROR("Failed writing the check report " << options_.report);
  }
  for (const std::string& line : FormatHungSummary(data, message, parameters, exitCode)) PrintLine(line);
  // std::_Exit skips destructors and stream flushing, so pending output is flushed here.
  std::fflush(nullptr);
  // The thread inside the call cannot be stopped or joined: nothing else may run.
  std::_Exit(exitCode);
}

// Only after a stop signal: if a plugin call is still running, the run ends as hung, with the
// signal noted in the report.
void CheckRun::BeforeRenderThreadJoin() {
  if (StopSignal() == 0) return;
  if (std::optional<PluginCallInProgress> call = PluginStage::AwaitCallAfterStop())
    EndInsideCall(*call, StopSignalExitCode(kExitPluginHung));
}

// Merges this frame's messages into per-message frame ranges. For example, frames 3, 4, 5 and 8
// give [3,5] and [8,8] with a count of 4. firstParameters is the set of values in force when the
// message first appeared.
void CheckRun::RecordCheck(const GLCheckReport& check, uint64_t frame) {
  std::vector<std::string> messages = check.violations;
  if (!check.errorText.empty()) messages.push_back("OpenGL error: " + check.errorText);
  std::vector<std::string> seen;
  for (const std::string& message : messages) {
    // The texture message repeats per target and unit, and the copies may repeat the stage's: once a frame here.
    if (std::find(seen.begin(), seen.end(), message) != seen.end()) continue;
    seen.push_back(message);
    auto known = std::find_if(violations_.begin(), violations_.end(),
                              [&](const CheckViolation& v) { return v.message == message; });
    if (known == violations_.end()) {
      violations_.push_back({message, {}, 0, current_});
      known = violations_.end() - 1;
    }
    // The same frame reported again, for instance by a side-by-side copy, is not counted twice.
    if (!known->frames.empty() && known->frames.back().second >= frame) continue;
    if (!known->frames.empty() && known->frames.back().second + 1 == frame)
      known->frames.back().second = frame;
    else
      known->frames.push_back({frame, frame});
    ++known->frameCount;
  }
}

// With 10 frames and a resize, frames 1 to 5 use the run's size and frames 6 to 10 the new one.
std::pair<uint32_t, uint32_t> CheckRun::FrameSize(uint64_t frame) const {
  if (options_.resizeWidth && frame > options_.frames / 2) return {options_.resizeWidth, options_.resizeHeight};
  return {report_.width, report_.height};
}

// Instance 1 keeps the base values; instance k+1 gets the values MovedSettings gives for step k.
// Each copy is created at the run's size. If any copy cannot be created, the run ends as not
// loadable.
bool CheckRun::CreateSideBySide() {
  if (options_.instances < 2) return true;
  PluginInstance& instance = *stage_->Instance();
  instanceValues_.push_back(base_);
  for (uint32_t step = 1; step < options_.instances; ++step) {
    instanceValues_.push_back(MovedSettings(instance, base_, step, options_.instances));
    std::unique_ptr<CheckCopy> copy =
        CheckCopy::Create(*stage_->Library(), *context_, report_.width, report_.height, instanceValues_.back());
    if (!copy) {
      const std::string problem = "The plugin gave no instance " + std::to_string(step + 1) + " of " +
                                  std::to_string(options_.instances) + " for -CheckInstances.";
      VORN_ERROR(problem);
      report_.problems.push_back(problem);
      return false;
    }
    sideBySide_.push_back(std::move(copy));
  }
  return true;
}

// Returns an empty path when the file is refused or cannot be written.
std::string CheckRun::WriteFindingImage(const std::string& suffix, const RgbaImage& image) {
  const std::string path = BesideReportPath(options_.report, options_.saveOutput, suffix);
  // Never over a device or folder of that name.
  if (!vorn::File::IsReplaceableFile(path) || !WritePngFile(path, image)) return {};
  return path;
}

// Replays the recorded frames from the first one at the new size on an instance created at that
// size, then compares its last image with the resized stage's output.
void CheckRun::FinishResizeCheck(std::span<const FFGLTexture> inputs) {
  if (!options_.resizeWidth) return;
  CheckResizeResult result;
  result.width = options_.resizeWidth;
  result.height = options_.resizeHeight;
  // The first frame that really rendered at the new size.
  size_t from = 0;
  while (from < frameRecords_.size() &&
         (frameRecords_[from].width != result.width || frameRecords_[from].height != result.height))
    ++from;
  // If no frame rendered at the new size, this is one past the last frame and the created instance
  // renders nothing.
  result.atFrame = from + 1;
  std::vector<ParameterSetting> values;
  // The values in force at the end of the run, sweep changes included.
  for (uint32_t i = 0; i < stage_->Library()->GetParameterCount(); ++i)
    values.push_back(ReadSetting(*stage_->Instance(), i));
  std::unique_ptr<CheckCopy> created =
      CheckCopy::Create(*stage_->Library(), *context_, result.width, result.height, values);
  if (!created) {
    report_.problems.push_back("The plugin gave no instance at " + std::to_string(result.width) + "x" +
                               std::to_string(result.height) + " for -CheckResize.");
    // No instance at the new size counts as a finding, with zero differing pixels recorded.
    copiesDiffer_ = true;
    report_.resizeCheck = result;
    return;
  }
  const TimeUnit unit = stage_->Pass()->Unit();
  for (size_t k = from; k < frameRecords_.size(); ++k)
    created->Render(result.width, result.height, frameRecords_[k].reading, unit, inputs);
  const RgbaImage image = created->Read();
  const std::optional<ImageDifference> difference = CompareImages(output_, image, options_.tolerance);
  // When the sizes differ, every pixel of the new size counts as differing.
  result.differingPixels = difference ? difference->differingPixels : uint64_t{result.width} * result.height;
  if (result.differingPixels > 0) {
    copiesDiffer_ = true;
    result.resizedImage = WriteFindingImage("resized", output_);
    result.createdImage = WriteFindingImage("created", image);
    VORN_ERROR("The plugin does not follow a resize: " << result.differingPixels << " pixels differ from an instance "
                                                       << "created at " << result.width << "x" << result.height << ".");
  }
  report_.resizeCheck = result;
}

// images[0] is the stage's own output and images[k] is copy k's. Each instance's values are
// replayed on a lone instance over all recorded frames, from the first frame's size. A lone
// instance that cannot be created leaves an empty image, so its whole output counts as differing.
void CheckRun::FinishInstanceCheck(std::span<const FFGLTexture> inputs) {
  if (sideBySide_.empty() || frameRecords_.empty()) return;
  std::vector<RgbaImage> images = {output_};
  for (const std::unique_ptr<CheckCopy>& copy : sideBySide_) images.push_back(copy->Read());
  const TimeUnit unit = stage_->Pass()->Unit();
  for (uint32_t k = 0; k < instanceValues_.size(); ++k) {
    CheckInstanceResult result;
    result.instance = k + 1;
    for (const ParameterSetting& value : instanceValues_[k]) result.values.push_back(value.display);
    std::unique_ptr<CheckCopy> alone = CheckCopy::Create(*stage_->Library(), *context_, frameRecords_[0].width,
                                                         frameRecords_[0].height, instanceValues_[k]);
    RgbaImage aloneImage;
    if (alone) {
      for (const FrameRecord& record : frameRecords_)
        alone->Render(record.width, record.height, record.reading, unit, inputs);
      aloneImage = alone->Read();
    }
    const std::optional<ImageDifference> difference = CompareImages(images[k], aloneImage, options_.tolerance);
    result.differingPixels = difference ? difference->differingPixels : uint64_t{images[k].width} * images[k].height;
    if (result.differingPixels > 0) {
      copiesDiffer_ = true;
      const std::string name = "instance" + std::to_string(k + 1);
      result.sideBySideImage = WriteFindingImage(name, images[k]);
      if (alone) result.aloneImage = WriteFindingImage(name + "-alone", aloneImage);
      VORN_ERROR("Instances interfere: instance " << k + 1 << " of " << instanceValues_.size() << " draws "
                                                  << result.differingPixels << " pixels unlike a lone instance.");
    }
    report_.instanceCheck.push_back(std::move(result));
  }
}

// Records this frame's check, the clock it sent, and, when a resize or instance check needs them,
// the frame's reading and size. On the last frame, it also reads the output and runs both checks.
void CheckRun::AfterPluginFrame(uint32_t framebuffer, uint32_t width, uint32_t height) {
  const uint64_t frame = rendered_.load() + 1;
  RecordCheck(stage_->Pass()->LastCheck(), frame);
  const ClockReading& reading = stage_->Pass()->LastReading();
  const TimeUnit unit = stage_->Pass()->Unit();
  report_.clock.lastTime = reading.Sent(unit);
  report_.clock.lastBarPhase = reading.barPhase;
  const std::span<const FFGLTexture> inputs = stage_->Pass()->FrameInputs();
  if (options_.resizeWidth || !sideBySide_.empty()) frameRecords_.push_back({reading, width, height});
  // The side-by-side instances draw right after the stage's, frame by frame, the same time and inputs.
  for (const std::unique_ptr<CheckCopy>& copy : sideBySide_)
    RecordCheck(copy->Render(width, height, reading, unit, inputs), frame);

  if (frame == options_.frames) {
    // The plugin's own pixels, as the pass hands them on.
    output_ = ReadFramebuffer(framebuffer, width, height);
    FinishResizeCheck(inputs);
    FinishInstanceCheck(inputs);
  }
  // The count advances only after the frame's records, and on the last frame the output, are
  // complete.
  rendered_.store(frame);
}

int RunCheck(vorn::OpenGLContext& context, const vorn::DeviceMatch& match, const CheckOptions& options) {
  CheckRun run(&context, match, options);
  // The crash handler is in place before anything loads the plugin.
  InstallCrashHandler(vorn::LogSinks::DataFolder(run.Identity().applicationName) + "log.html");
  return run.Execute();
}

}  // namespace kavrin
