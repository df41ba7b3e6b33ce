// The run: start-up in a fixed order (each failing step has its exit code), the two threads, and the
// teardown that leaves the engine for the destructor.
#include "framework/Example.h"

#include <cmath>
#include <utility>

#include "engine/managers/BufferManager.h"
#include "engine/managers/TransferManager.h"
#include "engine/shaders/AutomaticShaderReloader.h"
#include "engine/shaders/ShaderBinDirectory.h"
#include "engine/shaders/ShaderBinEmbedded.h"
#include "engine/shaders/ShaderBinEmbeddedVkTools.h"
#include "engine/shaders/ShaderManager.h"
#include "engine/shaders/ShaderStage.h"
#include "framework/ExampleObservers.h"
#include "framework/PublishedIdentity.h"
#include "framework/RenderThread.h"
#include "framework/font/FontRegistry.h"
#include "framework/font/engine/EngineAtlasPageSink.h"
#include "threading/MainThread.h"
#include "threading/TimerRegistry.h"
#include "output/GfxOutputCreateInfoDisplay.h"
#include "output/GfxOutputManager.h"
#include "output/GfxOutputRequirements.h"
#include "output/GfxOutputTypeDisplay.h"
#include "output/PlatformMessagePump.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/TextWriters.h"

namespace vorn {

namespace {

constexpr const char* kColoredFragment = R"(#version 450
#extension GL_ARB_separate_shader_objects : enable

layout(set = 0, binding = 0) uniform sampler2D inputSampler;

layout(push_constant, std430) uniform PushConstants {
  vec4 color;
} constants;

layout(location = 0) out vec4 outColor;

void main() {
  outColor = constants.color;
}
)";

}  // namespace

// Insets each side by half of a tenth of the size, dividing in integers before halving: a width of
// 1920 gives 96, so the window spans 96 to 1824. 64-bit arithmetic keeps extreme coordinates from
// overflowing.
GfxRect Example::CentredWindowRect(const GfxRect& workArea) {
  const int64_t width = int64_t{workArea.right} - workArea.left;
  const int64_t height = int64_t{workArea.bottom} - workArea.top;
  const double insetX = static_cast<double>(width / 10) * 0.5;
  const double insetY = static_cast<double>(height / 10) * 0.5;
  GfxRect rect{static_cast<int32_t>(workArea.left + insetX), static_cast<int32_t>(workArea.top + insetY),
               static_cast<int32_t>(workArea.right - insetX), static_cast<int32_t>(workArea.bottom - insetY)};
  // An inverted extent, such as left 100 and right 0, would stay inverted after the inset, so it
  // collapses to its midpoint, 50.
  if (rect.right < rect.left)
    rect.left = rect.right = static_cast<int32_t>((int64_t{workArea.left} + workArea.right) / 2);
  if (rect.bottom < rect.top)
    rect.top = rect.bottom = static_cast<int32_t>((int64_t{workArea.top} + workArea.bottom) / 2);
  return rect;
}

// The title copies applicationName in the initialiser list before the body moves it into the
// identity.
Example::Example(std::string applicationName, std::optional<DeviceMatch> deviceMatch)
    : windowTitle_(applicationName), deviceMatch_(std::move(deviceMatch)) {
  identity_.organisation = "vavaro";
  identity_.applicationName = std::move(applicationName);
  identity_.versionMajor = 0;
  identity_.versionMinor = 1;
  identity_.versionPatch = 0;
  identity_.build = 2;
  logSinks_ = std::make_unique<LogSinks>(identity_.applicationName);
  // The first use records the main thread: the one the application is made on.
  MainThread::Get();
  // Run later reads this identity back through PublishedApplicationIdentity to create the engine.
  PublishApplicationIdentity(identity_);
}

Example::~Example() {
  // Tears down in dependency order. The reloader's timer stops first, and the render thread is
  // joined before the fonts and engine it draws with go away. The registry is cleared before the
  // atlas sink it references, and log sinks go last so teardown can still log.
  StopShaderReloader();
  renderThread_.reset();
  fontRegistry_.Store(nullptr);
  atlasSink_.reset();
  // Released while the engine exists, so the image manager frees them with everything else.
  defaultImages_.Release();
  engine_.reset();
  managers_.reset();
  logSinks_.reset();
}

void Example::StopShaderReloader() {
  // Does nothing when no reloader exists, so it can be called more than once.
  if (!shaderReloader_) return;
  StopTimer(*shaderReloader_);
  shaderReloader_.reset();
}

void Example::SetTime(float seconds, float deltaSeconds) {
  time_ = seconds;
  deltaTime_ = deltaSeconds;
}

bool Example::SetupOutputs(GfxOutputManager& outputs) {
  std::vector<std::unique_ptr<GfxOutputCreateInfo>> infos = outputs.EnumerateCreateInfos();
  if (infos.empty()) return false;
  // Only the last create info is used. Only a display info gets the title, centred rectangle and
  // window flags; any other kind is created as enumerated.
  GfxOutputCreateInfo& last = *infos.back();
  if (auto* display = dynamic_cast<GfxOutputCreateInfoDisplay*>(&last)) {
    display->title = windowTitle_;
    display->rect = CentredWindowRect(display->display.workArea);
    display->framed = 1;
    display->vsync = 0;
    display->noTearing = 1;
  }
  return outputs.CreateOutput(last).IsValid();
}

bool Example::SetupShaderBins(ShaderManager& shaders, GraphicsEngine& engine) {
  (void)engine;
  shaders.AddBin(std::make_unique<ShaderBinEmbeddedVkTools>());
  auto embedded = std::make_unique<ShaderBinEmbedded>();
  // Pairs the full-screen quad vertex shader with kColoredFragment, which outputs the
  // push-constant colour.
  embedded->AddModule("FS_COLORED.frag", ShaderStage::kFragment, kColoredFragment);
  embedded->AddProgram("VS_FULL_SCREEN_FS_COLORED.prog", "VORN_VS_FULL_SCREEN_QUAD", "FS_COLORED.frag");
  shaders.AddBin(std::move(embedded));
  const std::string folder = "Resources/Shaders/";
  // The directory bin is added only when Resources/Shaders/ exists under the current directory.
  if (File::Exists(File::Join(File::GetSpecialLocation(File::SpecialLocation::CurrentDirectory), folder)))
    shaders.AddBin(std::make_unique<ShaderBinDirectory>(folder, "ShaderPrograms.cfg"));
  return true;
}

int Example::Run() {
  MainThread& main = MainThread::Get();
  main.RequireMainThread("Example::Run");

  InstanceRequirements instanceRequirements;
  // Requirements are gathered before the engine exists, because Create takes both by move.
  ConfigureInstance(instanceRequirements);
  // The window system's surface extensions; without a display server an application can still render
  // into outputs of its own, and the default display output fails later with -3.
  if (!GfxOutputRequirements::AddInstanceExtensions(instanceRequirements))
    VORN_WARN("No window system found, display outputs are not available.");
  DeviceRequirements deviceRequirements;
  ConfigureDevice(deviceRequirements);
  GfxOutputRequirements::AddDeviceExtensions(deviceRequirements);

  engine_ = GraphicsEngine::Create(PublishedApplicationIdentity(), std::move(instanceRequirements),
                                   std::move(deviceRequirements), deviceMatch_);
  if (!engine_) return kExitEngine;
  managers_ = engine_->Managers();

  atlasSink_ = std::make_unique<EngineAtlasPageSink>(*engine_->Device(), engine_->Buffers(), engine_->Transfers());
  // The registry references the atlas sink, so the sink is made first; the destructor clears the
  // registry before resetting the sink.
  fontRegistry_.Store(std::make_unique<FontRegistry>(*atlasSink_));

  if (!defaultImages_.Create(engine_->Buffers(), engine_->Transfers())) return kExitDefaultImages;

  GfxOutputManager& outputs = engine_->Outputs();
  displayOutputType_ = outputs.RegisterOutputType(std::make_unique<GfxOutputTypeDisplay>());
  if (!SetupOutputs(outputs)) return kExitOutputs;
  const std::vector<GfxOutputHandle> made = outputs.ListOutputs();
  // firstOutput_ is an empty handle if the list comes back empty even though CreateOutput
  // succeeded.
  firstOutput_ = made.empty() ? GfxOutputHandle() : made.front();

  if (!SetupShaderBins(engine_->Shaders(), *engine_)) return kExitShaderBins;

  // Any reloader from an earlier Run is stopped before it is replaced.
  StopShaderReloader();
  shaderReloader_ = std::make_unique<AutomaticShaderReloader>(engine_->Shaders());
  main.StartTimer(*shaderReloader_, AutomaticShaderReloader::kPeriodNs);

  // Initialize runs only after the engine, fonts, default images, outputs and shader bins are
  // ready.
  if (!Initialize()) return kExitInitialize;

  // A stop left over from an earlier loop in this process would end this one at once.
  main.ClearStopRequest();
  main.SetMessagePump(&PlatformMessagePump());
  renderThread_ = std::make_unique<RenderThread>(*engine_, *this);
  renderThread_->SetOverlayVisible(overlayAtStart_);
  // On failure, everything set up after Initialize is undone, then Deinitialize matches the
  // successful Initialize.
  if (!renderThread_->Start()) {
    VORN_ERROR("Failed starting the render thread.");
    renderThread_.reset();
    main.SetMessagePump(nullptr);
    Deinitialize();
    return kExitRenderThread;
  }
  {
    // A frame that never ends leaves no interface to take the key.
    InputHandler inputHandler(*renderThread_, [this] { return !RenderThreadStuck() && InterfaceTakesEscape(); });
    // The handler and detector are locals of this block, so they are removed and stopped before
    // the block ends.
    main.AddObserver(inputHandler);
    WindowCloseDetector closeDetector(outputs, firstOutput_);
    main.StartTimer(closeDetector, WindowCloseDetector::kPeriodNs);

    // Blocks on the main thread until the main loop ends.
    main.Run();
    // Called while the render thread is still running, before the join below.
    BeforeRenderThreadJoin();

    // Without a time limit the wait cannot fail, so the thread is never left running.
    renderThread_->Stop(Thread::Infinite);
    StopTimer(closeDetector);
    main.RemoveObserver(inputHandler);
  }
  // Deinitialize runs only after the render thread is gone, so it cannot overlap a frame.
  renderThread_.reset();
  main.SetMessagePump(nullptr);
  Deinitialize();
  return kExitNormal;
}

}  // namespace vorn
