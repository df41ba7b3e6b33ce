// The application's lifecycle: settings and file dialog at construction, the passes at initialisation,
// the frame's wiring in Build, and the plugin and image selections.
#include "app/ExampleKavrin.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

#include "app/CallWatchdog.h"
#include "app/ControlWindow.h"
#include "app/CurrentContext.h"
#include "app/FFGLCodes.h"
#include "app/IMGuiGLPass.h"
#include "app/ImGuiInputAdapter.h"
#include "app/InputImage.h"
#include "app/OutputPass.h"
#include "app/ParameterKey.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "app/RenderPassFFGL.h"
#include "app/StopSignals.h"
#include "dialog/FileBrowserDialog.h"
#include "engine/managers/ImageManager.h"
#include "threading/MainThread.h"
#include "threading/ObserverTimer.h"
#include "threading/ProgramClock.h"
#include "threading/TimerRegistry.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/OutputSetup.h"
#include "output/GfxOutputCreateInfoDisplay.h"
#include "output/GfxOutputDisplay.h"
#include "output/GfxOutputManager.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "vkgl/GLPixelStore.h"
#include "vkgl/OpenGLContext.h"
#include "vkgl/VKGLManager.h"
#include "vulkan/VulkanImage.h"

namespace kavrin {

namespace {

constexpr int64_t kTitlePeriodNs = 50'000'000;
// After a stop signal, how long a plugin call under way may take to return before Kavrin ends inside it.
constexpr auto kStopGrace = std::chrono::seconds(2);

class CallbackTimer : public vorn::ObserverTimer {
 public:
  explicit CallbackTimer(std::function<void()> callback) : callback_(std::move(callback)) {}
  void OnTimer() override { callback_(); }

 private:
  std::function<void()> callback_;
};

// Sets the title of a display output's window (main thread).
class TitleSetter : public vorn::GfxOutputManagerVisitor {
 public:
  explicit TitleSetter(const std::string& title) : title_(title) {}
  void Visit(vorn::GfxOutput& output) override {
    if (auto* display = dynamic_cast<vorn::GfxOutputDisplay*>(&output)) display->Window().SetTitle(title_);
  }

 private:
  const std::string& title_;
};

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

ImTextureID CreateThumbnailTexture(const void* pixels, int width, int height, bool rgba) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  {
    // The thumbnail's rows are tightly packed whatever a plugin left of the pixel store.
    const vorn::PixelStoreAtDefaults pixelStore;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, rgba ? GL_RGBA : GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  }
  glGenerateMipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture));
}

void DestroyThumbnailTexture(ImTextureID texture) {
  const GLuint name = static_cast<GLuint>(reinterpret_cast<uintptr_t>(texture));
  glDeleteTextures(1, &name);
}

void AddQuickAccess(vorn::FileBrowserDialog& dialog, vorn::File::SpecialLocation base, const char* relative) {
  const std::string root = vorn::File::GetSpecialLocation(base);
  if (root.empty()) return;
  const std::string folder = vorn::File::Join(root, relative);
  if (vorn::File::Exists(folder)) dialog.AddQuickAccessFolder(folder);
}

// The window's rect: the work area less a seventh of its width and height, centred on it.
vorn::GfxRect SeventhInsetRect(const vorn::GfxRect& area) {
  const int64_t width = int64_t{area.right} - area.left;
  const int64_t height = int64_t{area.bottom} - area.top;
  const double insetX = static_cast<double>(width / 7) * 0.5;
  const double insetY = static_cast<double>(height / 7) * 0.5;
  return {static_cast<int32_t>(area.left + insetX), static_cast<int32_t>(area.top + insetY),
          static_cast<int32_t>(area.right - insetX), static_cast<int32_t>(area.bottom - insetY)};
}

}  // namespace

ExampleKavrin::ExampleKavrin(vorn::OpenGLContext* context, std::optional<vorn::DeviceMatch> deviceMatch)
    : Example("Kavrin", std::move(deviceMatch)),
      context_(context),
      settings_(UserSettings::DefaultFilePath(Identity().organisation, Identity().applicationName)) {
  // The settings start with the default images beside the executable; a missing file leaves them.
  settings_.Load();

  vorn::FileBrowserDialog& dialog = vorn::FileBrowserDialog::Get();
  dialog.thumbnailTextureCreator = CreateThumbnailTexture;
  dialog.thumbnailTextureDestroyer = DestroyThumbnailTexture;
  AddQuickAccess(dialog, vorn::File::SpecialLocation::UserApplicationData, "Zindle/corvane7_win64/");
  AddQuickAccess(dialog, vorn::File::SpecialLocation::UserDocuments, "Corvane Tessary/Extra Effects/");
}

ExampleKavrin::~ExampleKavrin() {
  if (titleTimer_) vorn::StopTimer(*titleTimer_);
  input2_ = {};
  input1_ = {};
  if (pluginInstance_ || pluginLibrary_) {
    // Only when Initialize never ran: deinstantiation needs the context.
    CurrentContext current(context_);
    pluginInstance_.reset();
    pluginLibrary_.reset();
  }
  settings_.Flush();
  {
    // The passes hold OpenGL objects; after a normal run only the output pass is left.
    CurrentContext current(uiPass_ || pluginPass_ || vkglManager_ ? context_ : nullptr);
    outputPass_.reset();
    uiPass_.reset();
    pluginPass_.reset();
    vkglManager_.reset();
  }
  // Last: the plugin's deinstantiation above is watched too.
  watchdog_.reset();
}

void ExampleKavrin::WatchPluginCalls(std::optional<double> timeoutSeconds) {
  watchdog_.reset();
  watchdog_ = std::make_unique<CallWatchdog>(
      timeoutSeconds.value_or(settings_.CallTimeout()),
      [this](const PluginCallInProgress& call) { OnPluginHung(call); }, [this] { OnPluginReturned(); });
  if (!titleTimer_) {
    titleTimer_ = std::make_unique<CallbackTimer>([this] { UpdateTitle(); });
    vorn::MainThread::Get().StartTimer(*titleTimer_, kTitlePeriodNs);
  }
}

void ExampleKavrin::OnPluginHung(const PluginCallInProgress& call) {
  VORN_ERROR(HungCallMessage(call));
  if (!call.mainThread) {
    // The render thread: the window goes on answering, so the user can see why and close it.
    {
      std::lock_guard lock(titleLock_);
      wantedTitle_ = NotRespondingTitle(Identity().applicationName, call);
    }
    SetRenderThreadStuck(true);
    if (!stopping_.load()) return;
  }
  // The main thread, or a loop that already ended: nothing else can end the process.
  EndInsideCall(StopSignalExitCode(kExitPluginHung));
}

void ExampleKavrin::OnPluginReturned() {
  VORN_INFO("The plugin call returned after all.");
  SetRenderThreadStuck(false);
  std::lock_guard lock(titleLock_);
  wantedTitle_.clear();
}

void ExampleKavrin::UpdateTitle() {
  std::string wanted;
  {
    std::lock_guard lock(titleLock_);
    wanted = wantedTitle_.empty() ? Identity().applicationName : wantedTitle_;
  }
  if (wanted == shownTitle_ || !FirstOutput().IsValid()) return;
  TitleSetter setter(wanted);
  if (Engine() != nullptr && Engine()->Outputs().VisitOutput(FirstOutput(), setter)) shownTitle_ = wanted;
}

void ExampleKavrin::BeforeRenderThreadJoin() {
  stopping_.store(true);
  if (!RenderThreadStuck() && StopSignal() != 0) {
    // A call under way when the signal came gets a moment to return.
    const auto until = std::chrono::steady_clock::now() + kStopGrace;
    while (PluginCallOnOtherThread() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (std::optional<PluginCallInProgress> call = PluginCallOnOtherThread()) {
      call->seconds = std::chrono::duration<double>(kStopGrace).count();
      VORN_ERROR(HungCallMessage(*call));
      SetRenderThreadStuck(true);
    }
  }
  if (RenderThreadStuck()) EndInsideCall(StopSignalExitCode(kExitPluginHung));
}

bool ExampleKavrin::InterfaceTakesEscape() const { return ImGuiInputAdapter::Get().ModalOpen(); }

void ExampleKavrin::EndInsideCall(int exitCode) {
  // The watchdog and the main thread may both get here: the first one ends the process.
  static std::atomic<bool> ending{false};
  if (ending.exchange(true))
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  // The thread in the plugin touches no setting while it is stuck there.
  if (!settings_.Flush()) VORN_ERROR("Failed saving the settings to " << settings_.FilePath() << ".");
  VORN_ERROR("Kavrin ends with exit code " << exitCode
                                           << ": a plugin call has not returned; the settings were saved.");
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

bool ExampleKavrin::Initialize() {
  VORN_INFO("Initializing Kavrin");
  vorn::LogScope scope;
  CurrentContext current(context_);

  vkglManager_ = vorn::VKGLManager::Create(*Engine());
  if (!vkglManager_) {
    VORN_ERROR("Cannot run kavrin, failed creating VKGL manager.");
    return false;
  }
  pluginPass_ = std::make_unique<RenderPassFFGL>(*vkglManager_);
  if (pluginInstance_) {
    pluginPass_->SetInstance(pluginInstance_.get());
  } else {
    // The stored plugin stands in for a command-line one that failed; the panel keeps saying why that one did.
    const std::string failure = reloadFailure_;
    if (SelectPlugin(settings_.LoadedPlugin()) && !failure.empty()) reloadFailure_ = failure;
  }

  if (!InitializeInput(1) || !InitializeInput(2)) return false;

  auto uiPass = std::make_unique<IMGuiGLPass>(*vkglManager_);
  if (!uiPass->Initialize()) uiPass.reset();
  if (!uiPass) {
    VORN_ERROR("Failed creating gui pass.");
    return false;
  }
  uiPass_ = std::move(uiPass);

  outputPass_ = CreateOutputPass(*Engine());
  if (!outputPass_) {
    VORN_ERROR("Failed creating output pass.");
    return false;
  }
  uiPass_->SetUICallback([this] { DrawControlWindow(); });
  VORN_INFO("Kavrin initialization succeeded");
  return true;
}

bool ExampleKavrin::InitializeInput(int which) {
  const vorn::ImageHandle& image = which == 1 ? input1_ : input2_;
  if (image.IsValid()) return true;
  const std::optional<std::string>& startup = which == 1 ? startupInput1_ : startupInput2_;
  const std::string name = which == 1 ? "input1" : "input2";
  // A command-line image replaces the stored one; when it cannot be loaded the stored one is next.
  if (startup) {
    if (SelectInput(which, *startup)) return true;
    VORN_WARN("Failed loading " << name << " from the command line, using the stored one.");
  }
  if (SelectInput(which, which == 1 ? settings_.Input1() : settings_.Input2())) return true;
  VORN_WARN("Failed loading " << name << " from stored UserSettings, reverting to default.");
  if (SelectInput(which, DefaultInputPath(which == 1 ? "Input1.png" : "Input2.png"))) return true;
  VORN_ERROR("Failed loading " << name << ", cannot run without our inputs.");
  return false;
}

void ExampleKavrin::Deinitialize() {
  CurrentContext current(context_);
  // What the panel asked for in the last frame drawn still counts; the frames have stopped.
  ApplyPanelActions();
  // Thumbnail and icon textures go while the context is still here; the dialog outlives this object.
  vorn::FileBrowserDialog& dialog = vorn::FileBrowserDialog::Get();
  dialog.EndRequest();
  dialog.thumbnailTextureCreator = nullptr;
  dialog.thumbnailTextureDestroyer = nullptr;

  if (pluginPass_) pluginPass_->SetInstance(nullptr);
  pluginInstance_.reset();
  pluginLibrary_.reset();
  uiPass_.reset();
  pluginPass_.reset();
  vkglManager_.reset();
  settings_.Flush();
}

void ExampleKavrin::Build(vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard) {
  CurrentContext current(context_);
  settings_.SaveIfDue();
  // Between frames: the previous frame's plugin calls are over, this frame's have not begun.
  ApplyPanelActions();
  PollPluginFile(vorn::ProgramClock::NowNs());
  FillPanelView();

  const std::optional<vorn::OutputSetup> setup = blackboard.Get<vorn::OutputSetup>();
  const bool source = pluginLibrary_ && pluginIsSource_;
  uint32_t inputWidth = 0, inputHeight = 0;
  if (const vorn::VulkanImage* image = Engine()->Images().GetImage(input1_)) {
    inputWidth = image->Description().width;
    inputHeight = image->Description().Height();
  }
  // The scale the output pass leaves the panel's strip at; 1 for an output that is not a display.
  vorn::GetGfxOutputUIScale scale;
  Engine()->Outputs().VisitOutput(FirstOutput(), scale);
  // No target this frame (a minimised window): nothing to draw into, so no passes.
  const std::optional<FramePlan> plan = PlanFrame(
      setup ? &*setup : nullptr, scale.Scale() > 0.0f ? scale.Scale() : 1.0f, source, inputWidth, inputHeight);
  if (!plan) return;

  uiPass_->SetOutputSize(plan->uiWidth, plan->uiHeight);
  const bool interface = uiPass_->AddToFrameGraph(graph, blackboard);
  pluginPass_->SetOutputSize(plan->pluginWidth, plan->pluginHeight);
  // The latest published image is the plugin's only when its pass was added; else the output shows none.
  const bool plugin = pluginPass_->AddToFrameGraph(graph, blackboard);
  outputPass_->SetInterfaceImage(interface ? uiPass_->GetOutputImage() : vorn::FrameGraphImage{});
  outputPass_->SetPluginImage(plugin ? pluginPass_->OutputImage() : vorn::FrameGraphImage{});
  graph.AddPass(*outputPass_);
}

void ExampleKavrin::BeforeExecution(vorn::FrameBlackboard& blackboard) {
  (void)blackboard;
  if (!context_->MakeCurrent())
    VORN_FATAL("ExampleKavrin: the render thread could not make the OpenGL context current.");
}

void ExampleKavrin::AfterExecution(vorn::FrameBlackboard& blackboard) {
  (void)blackboard;
  if (!context_->ReleaseCurrent()) VORN_FATAL("ExampleKavrin: the render thread could not release the OpenGL context.");
}

bool ExampleKavrin::SetupOutputs(vorn::GfxOutputManager& outputs) {
  std::vector<std::unique_ptr<vorn::GfxOutputCreateInfo>> infos = outputs.EnumerateCreateInfos();
  if (infos.empty()) {
    VORN_ERROR("vorn::ExampleKavrin::SetupOutputs: Could not find any outputs.");
    return false;
  }
  auto* display = dynamic_cast<vorn::GfxOutputCreateInfoDisplay*>(infos.front().get());
  if (display == nullptr) {
    VORN_ERROR("vorn::ExampleKavrin::SetupOutputs: First output is not a display?");
    return false;
  }
  display->title = "Kavrin";
  display->rect = SeventhInsetRect(display->display.workArea);
  display->framed = 1;
  display->vsync = 0;
  display->noTearing = 1;
  return outputs.CreateOutput(*display).IsValid();
}

bool ExampleKavrin::SelectPlugin(const std::string& path) {
  const std::string normalised = StoredPath(path, "The plugin");
  if (normalised.empty()) return false;
  // Read before the copy: a build that lands while it is copied shows as a change at the next poll.
  const std::optional<PluginFileStamp> stamp = ReadPluginFileStamp(normalised);
  // The library hands the plugin the log callback when it exports the hook.
  std::string failure;
  std::unique_ptr<PluginLibrary> library = LoadPluginFile(normalised, true, failure);
  if (!library) {
    // Shown under the plugin row (the path there stays the plugin that runs).
    reloadFailure_ = failure;
    return false;
  }
  std::unique_ptr<PluginInstance> instance;
  {
    CurrentContext current(context_);
    instance = CreatePluginInstance(*library, *context_);
  }
  if (!instance) {
    reloadFailure_ = "The plugin '" + normalised + "' gave no instance (Instantiate failed); it cannot run.";
    VORN_ERROR(reloadFailure_);
    return false;
  }

  if (settings_.SetLoadedPlugin(normalised)) settings_.Save();
  InstallPlugin(std::move(library), std::move(instance));
  RestoreStoredValues();
  pluginWatcher_.Watch(normalised, stamp);
  reloadFailure_.clear();
  return true;
}

bool ExampleKavrin::ReloadPlugin() {
  const std::string path = pluginWatcher_.Path();
  if (!pluginInstance_ || path.empty()) return false;
  const std::optional<PluginFileStamp> stamp = ReadPluginFileStamp(path);
  // Tried once per build, whatever the outcome: a broken build waits for the next one.
  pluginWatcher_.Taken(stamp);
  CurrentContext current(context_);
  std::string failure;
  std::unique_ptr<PluginLibrary> library = LoadPluginFile(path, false, failure);
  if (!library) {
    reloadFailure_ = failure;
    return false;
  }
  std::unique_ptr<PluginInstance> instance = CreatePluginInstance(*library, *context_);
  if (!instance) {
    reloadFailure_ = "Failed reloading plugin '" + path + "', the plugin gave no instance.";
    VORN_ERROR(reloadFailure_);
    return false;
  }
  // The running values, not only the stored ones: a value the plugin changed itself, or one set while the
  // settings were not written yet, stays as the developer left it.
  const std::vector<NamedParameterValue> values = CaptureParameterValues(*pluginLibrary_, *pluginInstance_);
  InstallPlugin(std::move(library), std::move(instance));
  RestoreStoredValues();
  ApplyParameterValues(*pluginLibrary_, *pluginInstance_, values);
  reloadFailure_.clear();
  VORN_INFO("Reloaded plugin " << path);
  return true;
}

void ExampleKavrin::PollPluginFile(int64_t nowNs) {
  if (nowNs < nextPluginPollNs_) return;
  nextPluginPollNs_ = nowNs + PluginFileWatcher::kPeriodNs;
  if (pluginInstance_ && pluginWatcher_.Poll()) ReloadPlugin();
}

std::unique_ptr<PluginLibrary> ExampleKavrin::LoadPluginFile(const std::string& path, bool direct,
                                                             std::string& failure) {
  std::string error;
  const std::string copy = pluginCopies_.Copy(path, error);
  if (copy.empty()) {
    if (direct) return LoadPluginLibrary(path, path, &failure);
    failure = "Failed loading ffgl plugin from '" + path + "', error: " + error;
    VORN_ERROR(failure);
    return nullptr;
  }
  std::unique_ptr<PluginLibrary> library = LoadPluginLibrary(copy, path, &failure);
  // Loaded or not, the copy has served: a mapped library needs no name on disk.
  pluginCopies_.Remove(copy);
  return library;
}

void ExampleKavrin::InstallPlugin(std::unique_ptr<PluginLibrary> library, std::unique_ptr<PluginInstance> instance) {
  // The previous instance goes before its library, and both with the context current.
  CurrentContext current(context_);
  if (pluginPass_) pluginPass_->SetInstance(instance.get());
  pluginInstance_ = std::move(instance);
  pluginLibrary_ = std::move(library);
  const std::optional<FFGLInfo> info = pluginLibrary_->GetInfo();
  pluginIsSource_ = info && info->pluginType == FFGLSource;
}

void ExampleKavrin::RestoreStoredValues() {
  const uint32_t count = pluginLibrary_->GetParameterCount();
  for (uint32_t i = 0; i < count; ++i) {
    const std::string key = ParameterKey(*pluginLibrary_, i);
    const ParameterValue* stored = settings_.FindParameterValue(key);
    if (stored == nullptr) continue;
    // Only a value of the parameter's own kind: a number handed to a text parameter would be read as a
    // pointer by the plugin.
    const uint32_t type = pluginLibrary_->GetParameterType(i);
    const bool textParameter = FFGLIsTextParameter(type);
    const std::string* text = std::get_if<std::string>(stored);
    if (textParameter != (text != nullptr)) {
      // Once per parameter and run: the value stays stored for a build that has the old kind again.
      if (wrongKindReported_.insert(key).second)
        VORN_WARN("The stored value of '" << key << "' is " << (text ? "a text" : "a number") << " but the parameter"
                                          << " takes " << (textParameter ? "a text" : "a number") << "; it is ignored.");
      continue;
    }
    if (text) {
      pluginInstance_->SetTextValue(i, *text);
    } else if (const float number = std::get<float>(*stored); std::isfinite(number)) {
      pluginInstance_->SetNumberValue(i, number);
    }
  }
}

bool ExampleKavrin::SelectInput1(const std::string& path) { return SelectInput(1, path); }
bool ExampleKavrin::SelectInput2(const std::string& path) { return SelectInput(2, path); }

bool ExampleKavrin::SelectInput(int which, const std::string& path) {
  const std::string normalised = StoredPath(path, which == 1 ? "Input 1" : "Input 2");
  if (Engine() == nullptr) VORN_FATAL("ExampleKavrin::SelectInput: input images need the engine of a run.");
  const vorn::ImageHandle image = LoadInputImage(Engine()->Transfers(), normalised);
  if (!image.IsValid()) return false;
  if (which == 1) {
    if (settings_.SetInput1(normalised)) settings_.Save();
    input1_ = image;
    if (pluginPass_) pluginPass_->SetInput1(input1_);
  } else {
    if (settings_.SetInput2(normalised)) settings_.Save();
    input2_ = image;
    if (pluginPass_) pluginPass_->SetInput2(input2_);
  }
  return true;
}

}  // namespace kavrin
