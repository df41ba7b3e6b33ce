// The base of an application on the engine: owns the engine for a run, sets up logging, default images,
// the display output, shader bins and their reloader, then runs the render thread and the main thread's
// message loop until the window closes or Escape is pressed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/engine/GraphicsEngine.h"
#include "framework/DefaultImages.h"
#include "framework/font/FontRegistrySlot.h"
#include "output/GfxOutputHandles.h"
#include "output/GfxRect.h"
#include "vulkan/ApplicationIdentity.h"
#include "vulkan/DeviceMatch.h"
#include "vulkan/DeviceRequirements.h"
#include "vulkan/InstanceRequirements.h"

namespace vorn {

class AutomaticShaderReloader;
class EngineAtlasPageSink;
class GfxOutputManager;
class InputHandler;
class LogSinks;
class RenderThread;
class ShaderManager;
class WindowCloseDetector;

// Main thread: construction, Run, Initialize, Deinitialize, destruction. Render thread: SetTime and the
// three strategy operations, once per frame, never overlapping Initialize or Deinitialize.
class Example : public RenderStrategy {
 public:
  // Run's results for the start-up step that failed.
  enum ExitCode : int {
    kExitNormal = 0,
    kExitEngine = -1,
    kExitDefaultImages = -2,
    kExitOutputs = -3,
    kExitShaderBins = -4,
    kExitInitialize = -5,
    // The system could not start the render thread; Deinitialize has been called.
    kExitRenderThread = -6,
  };

  // A work area reduced by a tenth of its width and height, split evenly between opposite sides.
  static GfxRect CentredWindowRect(const GfxRect& workArea);

  // On the main thread (the one it is made on becomes the main thread if none was recorded yet). Installs
  // the console log sink and, when the file opens, "log.html" in the per-user data folder, and publishes
  // the application's identity. Never fails.
  explicit Example(std::string applicationName, std::optional<DeviceMatch> deviceMatch = std::nullopt);
  // Destroys the reloader, the font registry, the default images and the engine, then removes the sinks.
  ~Example() override;
  Example(const Example&) = delete;
  Example& operator=(const Example&) = delete;

  // Adds this frame's passes (render thread).
  void Build(FrameGraph& graph, FrameBlackboard& blackboard) override = 0;

  // Start-up of the application, after the engine, outputs and shader bins exist. False ends Run with
  // -5, and Deinitialize is then not called.
  virtual bool Initialize() = 0;
  // After the render thread has stopped.
  virtual void Deinitialize() = 0;
  // Once, on the main thread. 0 after a normal run, -1 to -5 when a start-up step failed (ExitCode).
  virtual int Run();
  // Render thread, before every frame: seconds since the loop started and since the previous frame.
  virtual void SetTime(float seconds, float deltaSeconds);
  // One framed window on the last display, a tenth smaller than its work area, presenting in mailbox
  // mode where it can. False when no output was made.
  virtual bool SetupOutputs(GfxOutputManager& outputs);
  // The engine's tool shaders, the framework's own ("VS_FULL_SCREEN_FS_COLORED.prog") and, when the folder
  // exists, "Resources/Shaders/" with its program list "ShaderPrograms.cfg". Always true.
  virtual bool SetupShaderBins(ShaderManager& shaders, GraphicsEngine& engine);
  virtual void ConfigureDevice(DeviceRequirements& requirements) { (void)requirements; }
  virtual void ConfigureInstance(InstanceRequirements& requirements) { (void)requirements; }

  // Main thread or render thread. Null before Run created the engine.
  GraphicsEngine* Engine() const { return engine_.get(); }
  const std::optional<EngineManagers>& Managers() const { return managers_; }
  const ApplicationIdentity& Identity() const { return identity_; }
  const DefaultImages& Defaults() const { return defaultImages_; }
  FontRegistry* Fonts() const { return fontRegistry_.Get(); }
  const GfxOutputHandle& FirstOutput() const { return firstOutput_; }
  const GfxOutputTypeHandle& DisplayOutputType() const { return displayOutputType_; }
  // Null outside the loop of Run.
  RenderThread* Renderer() const { return renderThread_.get(); }

 protected:
  float Time() const { return time_; }
  float DeltaTime() const { return deltaTime_; }
  // Whether the statistics overlay shows from the first frame; the key left of 1 toggles it later.
  void SetOverlayAtStart(bool visible) { overlayAtStart_ = visible; }
  // Any thread: the render thread is stuck in code that is not ours (true) or came back (false). While it is,
  // the application must end the process in BeforeRenderThreadJoin once the main loop has ended: the thread
  // cannot be joined.
  void SetRenderThreadStuck(bool stuck) { renderThreadStuck_.store(stuck); }
  bool RenderThreadStuck() const { return renderThreadStuck_.load(); }
  // Main thread, once the main loop has ended and before the render thread is joined.
  virtual void BeforeRenderThreadJoin() {}
  // Main thread, at each Escape press while frames run: true while the application's interface uses the key
  // itself (a dialog is open), so it does not end the loop. Not asked while the render thread is stuck.
  virtual bool InterfaceTakesEscape() const { return false; }

  std::string windowTitle_;

 private:
  void StopShaderReloader();

  std::optional<EngineManagers> managers_;
  float time_ = 0.0f;
  float deltaTime_ = 0.0f;
  ApplicationIdentity identity_;
  std::unique_ptr<LogSinks> logSinks_;
  std::optional<DeviceMatch> deviceMatch_;
  std::unique_ptr<GraphicsEngine> engine_;
  std::unique_ptr<EngineAtlasPageSink> atlasSink_;
  FontRegistrySlot fontRegistry_;
  std::unique_ptr<AutomaticShaderReloader> shaderReloader_;
  DefaultImages defaultImages_;
  GfxOutputTypeHandle displayOutputType_;
  GfxOutputHandle firstOutput_;
  bool overlayAtStart_ = false;
  std::atomic<bool> renderThreadStuck_{false};
  std::unique_ptr<RenderThread> renderThread_;
};

}  // namespace vorn
