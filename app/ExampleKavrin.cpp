// The application's lifecycle: settings and file dialog at construction, the stage and the passes at
// initialisation, the frame's wiring in Build, the title and the ends of a hung plugin call.
#include "app/ExampleKavrin.h"

#include <GL/glew.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

#include "app/ControlWindow.h"
#include "app/CurrentContext.h"
#include "app/IMGuiGLPass.h"
#include "app/ImGuiInputAdapter.h"
#include "app/OutputPass.h"
#include "app/StopSignals.h"
#include "dialog/FileBrowserDialog.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/OutputSetup.h"
#include "output/GfxOutputCreateInfoDisplay.h"
#include "output/GfxOutputDisplay.h"
#include "output/GfxOutputManager.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "threading/MainThread.h"
#include "threading/ObserverTimer.h"
#include "threading/ProgramClock.h"
#include "threading/TimerRegistry.h"
#include "vkgl/GLPixelStore.h"
#include "vkgl/OpenGLContext.h"

namespace kavrin {

namespace {

constexpr int64_t kTitlePeriodNs = 50'000'000;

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
      settings_(UserSettings::DefaultFilePath(Identity().organisation, Identity().applicationName)),
      stage_(std::make_unique<PluginStage>(context, PluginStage::Setup{"ExampleKavrin", &settings_, true})) {
  // The settings start with the default images beside the executable; a missing file leaves them.
  settings_.Load();
  stage_->RestoreClock();

  vorn::FileBrowserDialog& dialog = vorn::FileBrowserDialog::Get();
  dialog.thumbnailTextureCreator = CreateThumbnailTexture;
  dialog.thumbnailTextureDestroyer = DestroyThumbnailTexture;
  AddQuickAccess(dialog, vorn::File::SpecialLocation::UserApplicationData, "Zindle/corvane7_win64/");
  AddQuickAccess(dialog, vorn::File::SpecialLocation::UserDocuments, "Corvane Tessary/Extra Effects/");
}

ExampleKavrin::~ExampleKavrin() {
  if (titleTimer_) vorn::StopTimer(*titleTimer_);
  stage_->ReleaseInputs();
  // Only when Initialize never ran: deinstantiation needs the context.
  stage_->ReleasePlugin();
  settings_.Flush();
  {
    // The passes hold OpenGL objects; after a normal run only the output pass is left.
    CurrentContext current(uiPass_ || stage_->Pass() || stage_->Manager() ? context_ : nullptr);
    outputPass_.reset();
    uiPass_.reset();
    stage_->ReleasePasses();
  }
  // Last, with its watchdog: the plugin's deinstantiation above is watched too.
  stage_.reset();
}

void ExampleKavrin::WatchPluginCalls(std::optional<double> timeoutSeconds) {
  stage_->WatchPluginCalls(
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
    if (std::optional<PluginCallInProgress> call = PluginStage::AwaitCallAfterStop()) {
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
  VORN_ERROR("Kavrin ends with exit code " << exitCode << ": a plugin call has not returned; the settings were saved.");
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

bool ExampleKavrin::Initialize() {
  VORN_INFO("Initializing Kavrin");
  vorn::LogScope scope;
  CurrentContext current(context_);

  if (!stage_->Initialize(*Engine())) return false;
  stage_->SelectStoredPlugin();
  if (!stage_->InitializeInputs()) return false;

  auto uiPass = std::make_unique<IMGuiGLPass>(*stage_->Manager());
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

void ExampleKavrin::Deinitialize() {
  CurrentContext current(context_);
  // What the panel asked for in the last frame drawn still counts; the frames have stopped.
  ApplyPanelActions();
  // Thumbnail and icon textures go while the context is still here; the dialog outlives this object.
  vorn::FileBrowserDialog& dialog = vorn::FileBrowserDialog::Get();
  dialog.EndRequest();
  dialog.thumbnailTextureCreator = nullptr;
  dialog.thumbnailTextureDestroyer = nullptr;

  stage_->ReleasePlugin();
  uiPass_.reset();
  stage_->ReleasePasses();
  settings_.Flush();
}

void ExampleKavrin::Build(vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard) {
  CurrentContext current(context_);
  settings_.SaveIfDue();
  // Between frames: the previous frame's plugin calls are over, this frame's have not begun.
  ApplyPanelActions();
  stage_->PollPluginFile(vorn::ProgramClock::NowNs());
  FillPanelView();

  const std::optional<vorn::OutputSetup> setup = blackboard.Get<vorn::OutputSetup>();
  const std::optional<ImageSize> input = stage_->InputSize(1);
  // The scale the output pass leaves the panel's strip at; 1 for an output that is not a display.
  vorn::GetGfxOutputUIScale scale;
  Engine()->Outputs().VisitOutput(FirstOutput(), scale);
  // No target this frame (a minimised window): nothing to draw into, so no passes.
  const std::optional<FramePlan> plan =
      PlanFrame(setup ? &*setup : nullptr, scale.Scale() > 0.0f ? scale.Scale() : 1.0f, stage_->IsSource(),
                input ? input->width : 0, input ? input->height : 0);
  if (!plan) return;

  uiPass_->SetOutputSize(plan->uiWidth, plan->uiHeight);
  const bool interface = uiPass_->AddToFrameGraph(graph, blackboard);
  // Without the plugin's pass this frame the output shows no plugin image.
  const vorn::FrameGraphImage plugin = stage_->AddToFrame(graph, blackboard, plan->pluginWidth, plan->pluginHeight);
  outputPass_->SetInterfaceImage(interface ? uiPass_->GetOutputImage() : vorn::FrameGraphImage{}, true);
  outputPass_->SetPluginImage(plugin, true);
  graph.AddPass(*outputPass_);
}

void ExampleKavrin::BeforeExecution(vorn::FrameBlackboard& blackboard) {
  (void)blackboard;
  stage_->BeginExecution();
}

void ExampleKavrin::AfterExecution(vorn::FrameBlackboard& blackboard) {
  (void)blackboard;
  stage_->EndExecution();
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

}  // namespace kavrin
