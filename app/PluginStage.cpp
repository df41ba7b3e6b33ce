// The plugin stage: loading and instantiation, stored values, inputs, the plugin pass in the frame, hot
// reload, the watchdog and the render thread's context handling.
#include "app/PluginStage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <variant>

#include "app/CurrentContext.h"
#include "app/FFGLCodes.h"
#include "app/ParameterKey.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "app/RenderPassFFGL.h"
#include "app/UserSettings.h"
#include "engine/managers/ImageManager.h"
#include "framework/engine/GraphicsEngine.h"
#include "graph/FrameBlackboard.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "threading/ProgramClock.h"
#include "vkgl/OpenGLContext.h"
#include "vkgl/VKGLManager.h"
#include "vulkan/VulkanImage.h"

namespace kavrin {

namespace {

// After a stop signal, how long a plugin call under way may take to return before the run ends inside it.
constexpr auto kStopGrace = std::chrono::seconds(2);

std::string ForwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// What the settings keep of a chosen path: absolute with forward slashes, so a run started from another folder
// (an IDE relaunching) still finds the file. The log says what was given when it was relative.
std::string StoredPath(const std::string& given, const char* what) {
  std::string path = ForwardSlashes(given);
  if (path.empty() || path.front() == '/') return path;
  path = vorn::File::AbsolutePath(path);
  for (size_t at; (at = path.find("/./")) != std::string::npos;) path.erase(at, 2);
  VORN_INFO(what << " given as '" << given << "', taken as '" << path << "'.");
  return path;
}

// The plugin pass with the stage's work around each of its frames.
class StagePass : public RenderPassFFGL {
 public:
  StagePass(vorn::VKGLManager& manager, const std::function<void()>& before,
            const std::function<void(uint32_t, uint32_t, uint32_t)>& after)
      : RenderPassFFGL(manager), before_(before), after_(after) {}

  void RenderGL(vorn::FrameBlackboard& blackboard, uint32_t textureCount, const uint32_t* textures,
                uint32_t framebuffer) override {
    if (before_) before_();
    RenderPassFFGL::RenderGL(blackboard, textureCount, textures, framebuffer);
    if (after_) {
      const vorn::OpenGLOutputSize size = FrameOutputSize();
      after_(framebuffer, size.width, size.height);
    }
  }

 private:
  const std::function<void()>& before_;
  const std::function<void(uint32_t, uint32_t, uint32_t)>& after_;
};

// The settings key of a plugin's time unit, beside its values; no parameter name starts with ':'.
std::string TimeUnitKey(const PluginLibrary& library) { return ParameterKey(library.GetInfo(), ":timeUnit"); }

// The clock's settings: no 4-byte plugin ID followed by "::" spells these.
const std::string kTempoKey = "Kavrin::tempo";
const std::string kClockSpeedKey = "Kavrin::clockSpeed";

}  // namespace

PluginStage::PluginStage(vorn::OpenGLContext* context, Setup setup) : context_(context), setup_(std::move(setup)) {
  clock_.FollowWallClock(0.0, vorn::ProgramClock::NowNs());
}

PluginStage::~PluginStage() {
  input2_ = {};
  input1_ = {};
  if (instance_ || library_ || pass_ || manager_) {
    // Deinstantiation and the passes' OpenGL objects need the context.
    CurrentContext current(context_);
    ReleasePlugin();
    pass_.reset();
    manager_.reset();
  }
  // Last: the plugin's deinstantiation above is watched too.
  watchdog_.reset();
}

void PluginStage::WatchPluginCalls(double timeoutSeconds, CallWatchdog::HangHandler onHang,
                                   CallWatchdog::ReturnHandler onReturn) {
  watchdog_.reset();
  watchdog_ = std::make_unique<CallWatchdog>(timeoutSeconds, std::move(onHang), std::move(onReturn));
}

std::optional<PluginCallInProgress> PluginStage::AwaitCallAfterStop() {
  const auto until = std::chrono::steady_clock::now() + kStopGrace;
  while (PluginCallOnOtherThread() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::optional<PluginCallInProgress> call = PluginCallOnOtherThread();
  if (call) call->seconds = std::chrono::duration<double>(kStopGrace).count();
  return call;
}

bool PluginStage::SelectPlugin(const std::string& path) {
  UserSettings* settings = setup_.settings;
  const std::string normalised = settings ? StoredPath(path, "The plugin") : path;
  if (settings && normalised.empty()) return false;
  // Read before the copy: a build that lands while it is copied shows as a change at the next poll.
  const std::optional<PluginFileStamp> stamp =
      setup_.hotReload ? ReadPluginFileStamp(normalised) : std::optional<PluginFileStamp>();
  // The library hands the plugin the log callback when it exports the hook.
  std::string failure;
  std::unique_ptr<PluginLibrary> library = LoadPluginFile(normalised, true, failure);
  if (!library) {
    // Shown under the plugin row (the path there stays the plugin that runs).
    reloadFailure_ = failure;
    return false;
  }
  loadedInfo_ = library->GetInfo();
  std::unique_ptr<PluginInstance> instance;
  {
    CurrentContext current(context_);
    instance = CreatePluginInstance(*library, *context_, instanceWidth_, instanceHeight_);
  }
  if (!instance) {
    reloadFailure_ = settings ? "The plugin '" + normalised + "' gave no instance (Instantiate failed); it cannot run."
                              : "Failed instantiating ffgl plugin from '" + normalised + "'.";
    VORN_ERROR(reloadFailure_);
    return false;
  }

  if (settings && settings->SetLoadedPlugin(normalised)) settings->Save();
  InstallPlugin(std::move(library), std::move(instance));
  RestoreStoredValues();
  RestoreTimeUnit();
  if (setup_.hotReload) watcher_.Watch(normalised, stamp);
  reloadFailure_.clear();
  return true;
}

void PluginStage::SelectStoredPlugin() {
  if (instance_ || !setup_.settings) return;
  // The stored plugin stands in for a command-line one that failed; the panel keeps saying why that one did.
  const std::string failure = reloadFailure_;
  if (SelectPlugin(setup_.settings->LoadedPlugin()) && !failure.empty()) reloadFailure_ = failure;
}

bool PluginStage::ReloadPlugin() {
  const std::string path = watcher_.Path();
  if (!instance_ || path.empty()) return false;
  const std::optional<PluginFileStamp> stamp = ReadPluginFileStamp(path);
  // Tried once per build, whatever the outcome: a broken build waits for the next one.
  watcher_.Taken(stamp);
  CurrentContext current(context_);
  std::string failure;
  std::unique_ptr<PluginLibrary> library = LoadPluginFile(path, false, failure);
  if (!library) {
    reloadFailure_ = failure;
    return false;
  }
  loadedInfo_ = library->GetInfo();
  std::unique_ptr<PluginInstance> instance = CreatePluginInstance(*library, *context_, instanceWidth_, instanceHeight_);
  if (!instance) {
    reloadFailure_ = "Failed reloading plugin '" + path + "', the plugin gave no instance.";
    VORN_ERROR(reloadFailure_);
    return false;
  }
  // The running values, not only the stored ones: a value the plugin changed itself, or one set while the
  // settings were not written yet, stays as the developer left it.
  const std::vector<NamedParameterValue> values = CaptureParameterValues(*library_, *instance_);
  InstallPlugin(std::move(library), std::move(instance));
  RestoreStoredValues();
  ApplyParameterValues(*library_, *instance_, values);
  reloadFailure_.clear();
  VORN_INFO("Reloaded plugin " << path);
  return true;
}

void PluginStage::PollPluginFile(int64_t nowNs) {
  if (!setup_.hotReload || nowNs < nextPollNs_) return;
  nextPollNs_ = nowNs + PluginFileWatcher::kPeriodNs;
  if (instance_ && watcher_.Poll()) ReloadPlugin();
}

std::unique_ptr<PluginLibrary> PluginStage::LoadPluginFile(const std::string& path, bool direct, std::string& failure) {
  if (!setup_.hotReload) return LoadPluginLibrary(path, path, &failure);
  std::string error;
  const std::string copy = copies_.Copy(path, error);
  if (copy.empty()) {
    if (direct) return LoadPluginLibrary(path, path, &failure);
    failure = "Failed loading ffgl plugin from '" + path + "', error: " + error;
    VORN_ERROR(failure);
    return nullptr;
  }
  std::unique_ptr<PluginLibrary> library = LoadPluginLibrary(copy, path, &failure);
  // Loaded or not, the copy has served: a mapped library needs no name on disk.
  copies_.Remove(copy);
  return library;
}

void PluginStage::InstallPlugin(std::unique_ptr<PluginLibrary> library, std::unique_ptr<PluginInstance> instance) {
  // The previous instance goes before its library, and both with the context current.
  CurrentContext current(context_);
  if (pass_) pass_->SetInstance(instance.get());
  instance_ = std::move(instance);
  library_ = std::move(library);
  const std::optional<FFGLInfo> info = library_->GetInfo();
  isSource_ = info && info->pluginType == FFGLSource;
}

void PluginStage::ReleasePlugin() {
  CurrentContext current(instance_ || library_ ? context_ : nullptr);
  if (pass_) pass_->SetInstance(nullptr);
  instance_.reset();
  library_.reset();
}

void PluginStage::RestoreStoredValues() {
  if (!setup_.settings) return;
  const uint32_t count = library_->GetParameterCount();
  for (uint32_t i = 0; i < count; ++i) {
    const std::string key = ParameterKey(*library_, i);
    const ParameterValue* stored = setup_.settings->FindParameterValue(key);
    if (stored == nullptr) continue;
    // Only a value of the parameter's own kind: a number handed to a text parameter would be read as a
    // pointer by the plugin.
    const uint32_t type = library_->GetParameterType(i);
    const bool textParameter = FFGLIsTextParameter(type);
    const std::string* text = std::get_if<std::string>(stored);
    if (textParameter != (text != nullptr)) {
      // Once per parameter and run: the value stays stored for a build that has the old kind again.
      if (wrongKindReported_.insert(key).second)
        VORN_WARN("The stored value of '" << key << "' is " << (text ? "a text" : "a number") << " but the parameter"
                                          << " takes " << (textParameter ? "a text" : "a number")
                                          << "; it is ignored.");
      continue;
    }
    if (text) {
      instance_->SetTextValue(i, *text);
    } else if (const float number = std::get<float>(*stored); std::isfinite(number)) {
      instance_->SetNumberValue(i, number);
    }
  }
}

void PluginStage::RestoreTimeUnit() {
  TimeUnit unit = setup_.settings ? TimeUnit::Seconds : unit_;
  if (const ParameterValue* stored =
          setup_.settings ? setup_.settings->FindParameterValue(TimeUnitKey(*library_)) : nullptr)
    if (const std::string* text = std::get_if<std::string>(stored))
      unit = ParseTimeUnit(*text).value_or(TimeUnit::Seconds);
  unit_ = unit;
  if (pass_) pass_->SetTimeUnit(unit_);
  if (startupUnit_) {
    SetTimeUnit(*startupUnit_);
    startupUnit_.reset();
  }
}

void PluginStage::SetTimeUnit(TimeUnit unit) {
  unit_ = unit;
  if (pass_) pass_->SetTimeUnit(unit_);
  if (setup_.settings && library_) setup_.settings->SetTextValue(TimeUnitKey(*library_), TimeUnitName(unit));
}

void PluginStage::SetTempo(double beatsPerMinute) {
  clock_.SetTempo(beatsPerMinute, vorn::ProgramClock::NowNs());
  if (setup_.settings) setup_.settings->SetNumberValue(kTempoKey, static_cast<float>(clock_.Tempo()));
}

void PluginStage::SetClockSpeed(double speed) {
  clock_.SetSpeed(speed, vorn::ProgramClock::NowNs());
  if (setup_.settings) setup_.settings->SetNumberValue(kClockSpeedKey, static_cast<float>(clock_.Speed()));
}

void PluginStage::RestoreClock() {
  if (!setup_.settings) return;
  const int64_t now = vorn::ProgramClock::NowNs();
  if (const ParameterValue* stored = setup_.settings->FindParameterValue(kTempoKey))
    if (const float* tempo = std::get_if<float>(stored)) clock_.SetTempo(*tempo, now);
  if (const ParameterValue* stored = setup_.settings->FindParameterValue(kClockSpeedKey))
    if (const float* speed = std::get_if<float>(stored))
      // Only one of the transport's speeds: a hand-edited file must not stop or race the clock.
      if (std::find(kClockSpeeds.begin(), kClockSpeeds.end(), static_cast<double>(*speed)) != kClockSpeeds.end())
        clock_.SetSpeed(*speed, now);
}

void PluginStage::SetInstanceSize(uint32_t width, uint32_t height) {
  instanceWidth_ = width;
  instanceHeight_ = height;
}

bool PluginStage::PluginTakesTime() const { return library_ && library_->TakesTime(); }

void PluginStage::SetAndStoreNumber(uint32_t index, float value) {
  if (!instance_) return;
  instance_->SetNumberValue(index, value);
  if (setup_.settings) setup_.settings->SetNumberValue(ParameterKey(*library_, index), value);
}

void PluginStage::SetAndStoreText(uint32_t index, const std::string& text) {
  if (!instance_) return;
  instance_->SetTextValue(index, text);
  if (setup_.settings) setup_.settings->SetTextValue(ParameterKey(*library_, index), text);
}

bool PluginStage::Initialize(vorn::GraphicsEngine& engine) {
  CurrentContext current(context_);
  engine_ = &engine;
  manager_ = vorn::VKGLManager::Create(engine);
  if (!manager_) {
    VORN_ERROR("Cannot run kavrin, failed creating VKGL manager.");
    return false;
  }
  pass_ = std::make_unique<StagePass>(*manager_, beforeFrame_, afterFrame_);
  pass_->SetInstance(instance_.get());
  pass_->SetClock(&clock_);
  pass_->SetTimeUnit(unit_);
  pass_->SetInput1(input1_);
  pass_->SetInput2(input2_);
  return true;
}

void PluginStage::ReleasePasses() {
  CurrentContext current(pass_ || manager_ ? context_ : nullptr);
  pass_.reset();
  manager_.reset();
}

void PluginStage::SetFrameHooks(std::function<void()> before, std::function<void(uint32_t, uint32_t, uint32_t)> after) {
  beforeFrame_ = std::move(before);
  afterFrame_ = std::move(after);
}

bool PluginStage::SelectInput(int which, const std::string& path) {
  UserSettings* settings = setup_.settings;
  const std::string normalised = settings ? StoredPath(path, which == 1 ? "Input 1" : "Input 2") : path;
  VORN_EXPECTS(engine_ != nullptr, setup_.owner << "::SelectInput: input images need the engine of a run.");
  const vorn::ImageHandle image = LoadInputImage(engine_->Transfers(), normalised);
  if (!image.IsValid()) return false;
  if (which == 1) {
    if (settings && settings->SetInput1(normalised)) settings->Save();
    input1_ = image;
    if (pass_) pass_->SetInput1(input1_);
  } else {
    if (settings && settings->SetInput2(normalised)) settings->Save();
    input2_ = image;
    if (pass_) pass_->SetInput2(input2_);
  }
  return true;
}

bool PluginStage::InitializeInputs() { return InitializeInput(1) && InitializeInput(2); }

bool PluginStage::InitializeInput(int which) {
  const vorn::ImageHandle& image = which == 1 ? input1_ : input2_;
  if (image.IsValid()) return true;
  const std::optional<std::string>& startup = which == 1 ? startupInput1_ : startupInput2_;
  const std::string name = which == 1 ? "input1" : "input2";
  // A command-line image replaces the stored one; when it cannot be loaded the stored one is next.
  if (startup) {
    if (SelectInput(which, *startup)) return true;
    VORN_WARN("Failed loading " << name << " from the command line, using the stored one.");
  }
  if (setup_.settings) {
    if (SelectInput(which, which == 1 ? setup_.settings->Input1() : setup_.settings->Input2())) return true;
    VORN_WARN("Failed loading " << name << " from stored UserSettings, reverting to default.");
  }
  if (SelectInput(which, DefaultInputPath(which == 1 ? "Input1.png" : "Input2.png"))) return true;
  VORN_ERROR("Failed loading " << name << ", cannot run without our inputs.");
  return false;
}

std::optional<ImageSize> PluginStage::InputSize(int which) const {
  if (engine_ == nullptr) return std::nullopt;
  const vorn::VulkanImage* image = engine_->Images().GetImage(which == 1 ? input1_ : input2_);
  if (image == nullptr) return std::nullopt;
  return ImageSize{image->Description().width, image->Description().Height()};
}

void PluginStage::ReleaseInputs() {
  input2_ = {};
  input1_ = {};
  if (pass_) {
    pass_->SetInput1({});
    pass_->SetInput2({});
  }
}

vorn::FrameGraphImage PluginStage::AddToFrame(vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard,
                                              uint32_t width, uint32_t height) {
  CurrentContext current(context_);
  pass_->SetOutputSize(width, height);
  if (!pass_->AddToFrameGraph(graph, blackboard)) return {};
  return pass_->OutputImage();
}

void PluginStage::BeginExecution() {
  if (!context_->MakeCurrent())
    VORN_FATAL(setup_.owner << ": the render thread could not make the OpenGL context current.");
}

void PluginStage::EndExecution() {
  if (!context_->ReleaseCurrent())
    VORN_FATAL(setup_.owner << ": the render thread could not release the OpenGL context.");
}

}  // namespace kavrin
