// The plugin stage: what running one FFGL plugin means, for the window run and the check run alike. It owns
// the library and its instance, the stored values, the two input images, the plugin pass with its state
// guard and diagnostics, hot reload, the call watchdog and the handling of the run's OpenGL context.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/CallWatchdog.h"
#include "app/CommandLine.h"
#include "app/FFGLRecords.h"
#include "app/HostClock.h"
#include "app/HotReload.h"
#include "app/InputImage.h"
#include "engine/managers/EngineHandles.h"
#include "graph/FrameGraphImage.h"

namespace vorn {
class FrameBlackboard;
class FrameGraph;
class GraphicsEngine;
class OpenGLContext;
class VKGLManager;
}  // namespace vorn

namespace kavrin {

class PluginInstance;
class PluginLibrary;
class RenderPassFFGL;
class UserSettings;

// Main thread: construction, the selections before the run, Initialize, destruction. Render thread: the
// frame calls (AddToFrame, the execution's context calls) and the selections made between frames. Every
// operation that touches OpenGL makes the context current itself and releases it again if it made it so.
class PluginStage : public StartupTarget {
 public:
  struct Setup {
    // Named by the fatal lines of the render thread's context handling.
    std::string owner;
    // Where selections go and stored values come from; null for none (a check run keeps nothing). With
    // settings a chosen path is taken from the working folder and stored absolute.
    UserSettings* settings = nullptr;
    // Loads the plugin through private copies (so its file may be rebuilt while it runs) and watches the
    // file for new builds; without, the file is loaded as it is.
    bool hotReload = false;
  };

  // The context is not owned and must outlive the stage, as must the settings.
  PluginStage(vorn::OpenGLContext* context, Setup setup);
  // Releases the plugin (instance before library, the context current), the passes, then the watchdog.
  ~PluginStage() override;
  PluginStage(const PluginStage&) = delete;
  PluginStage& operator=(const PluginStage&) = delete;

  // Main thread, before the plugin is selected: watches every plugin call from now on (0 seconds: none).
  // The watchdog goes after the plugin, so its deinstantiation is watched too.
  void WatchPluginCalls(double timeoutSeconds, CallWatchdog::HangHandler onHang,
                        CallWatchdog::ReturnHandler onReturn = {});
  // After a stop signal: gives a plugin call under way on another thread a moment to return. The call that
  // still has not (its seconds are the moment waited), or nothing.
  static std::optional<PluginCallInProgress> AwaitCallAfterStop();

  // Loads the library, instantiates it (with the context current on the calling thread), installs it in
  // place of the running one and, with settings, stores the path and restores the plugin's stored values.
  // False keeps the current plugin and puts the reason in ReloadFailure(): the file is refused or cannot be
  // loaded, or the plugin gives no instance.
  bool SelectPlugin(const std::string& path) override;
  // With settings, when no plugin runs: the stored plugin, keeping the reason the latest selection failed.
  void SelectStoredPlugin();
  // Loads the current plugin's file again and replaces the running instance by one of the new build, with
  // the stored values and then the running instance's current values by name. False keeps the running
  // plugin and puts the reason in ReloadFailure().
  bool ReloadPlugin();
  // Why the latest selection or reload failed; empty after a successful one.
  const std::string& ReloadFailure() const { return reloadFailure_; }
  // Reloads once the plugin file holds a new build that stood still over two polls, polling at most every
  // PluginFileWatcher::kPeriodNs. Only with hot reload.
  void PollPluginFile(int64_t nowNs);
  // The clock every plugin frame is sent; stepped or wall clock as the run sets it up (a wall clock from 0 until
  // then).
  HostClock& Clock() { return clock_; }
  // The time unit code 20 uses for the running plugin. With settings it is stored under the plugin's ID and a
  // plugin selected later gets its own stored unit (seconds when none is stored).
  TimeUnit Unit() const { return unit_; }
  void SetTimeUnit(TimeUnit unit);
  // A unit given on the command line: the first plugin selected takes it in place of its stored one (and, with
  // settings, stores it).
  void SetStartupTimeUnit(std::optional<TimeUnit> unit) { startupUnit_ = unit; }
  // The tempo and the transport's speed, stored with settings.
  void SetTempo(double beatsPerMinute);
  void SetClockSpeed(double speed);
  // With settings, once they are loaded: the stored tempo and speed.
  void RestoreClock();
  // The viewport of code 18 for instances made from now on (512 x 512 until set).
  void SetInstanceSize(uint32_t width, uint32_t height);
  // Whether the running plugin answered yes to the set-time capability.
  bool PluginTakesTime() const;
  // The information record of the latest library loaded, also when it then gave no instance.
  const std::optional<FFGLInfo>& LoadedInfo() const { return loadedInfo_; }

  PluginLibrary* Library() const { return library_.get(); }
  PluginInstance* Instance() const { return instance_.get(); }
  const PluginInstance* CurrentPluginInstance() const override { return instance_.get(); }
  // A source plugin is shown at the size beside the panel, any other at input 1's size.
  bool IsSource() const { return library_ && isSource_; }
  // Sets a value on the running plugin and, with settings, stores it under the parameter's key.
  void SetAndStoreNumber(uint32_t index, float value);
  void SetAndStoreText(uint32_t index, const std::string& text);
  // The instance, then its library, with the context current; the pass runs none afterwards.
  void ReleasePlugin();

  // With the context current (made so here): the interop manager and the plugin pass on the run's engine,
  // the pass given the running instance. False after one error line.
  bool Initialize(vorn::GraphicsEngine& engine);
  // The pass, then the interop manager, with the context current.
  void ReleasePasses();
  vorn::VKGLManager* Manager() const { return manager_.get(); }
  RenderPassFFGL* Pass() const { return pass_.get(); }
  // Called around each plugin frame of the pass, with the context current; after(framebuffer, width, height)
  // sees the plugin's framebuffer as it left it. Set before the frames start.
  void SetFrameHooks(std::function<void()> before, std::function<void(uint32_t, uint32_t, uint32_t)> after);

  // Decodes and uploads through the engine's transfer manager, so only after Initialize. With settings the
  // path is stored. False keeps the current image.
  bool SelectInput(int which, const std::string& path);
  // Command-line images: tried by InitializeInputs before the stored ones.
  void SetStartupInput1(const std::string& path) override { startupInput1_ = path; }
  void SetStartupInput2(const std::string& path) override { startupInput2_ = path; }
  // Each input not yet loaded: the command-line image, else the stored one, else the shipped default. False
  // when none of them loads.
  bool InitializeInputs();
  const vorn::ImageHandle& Input(int which) const { return which == 1 ? input1_ : input2_; }
  std::optional<ImageSize> InputSize(int which) const;
  void ReleaseInputs();

  // Render thread, in the frame's build: adds the plugin pass at the size and gives the image it publishes,
  // rows bottom to top as OpenGL drew them; none when the pass was not added.
  vorn::FrameGraphImage AddToFrame(vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard, uint32_t width,
                                   uint32_t height);
  // Render thread, around the frame's execution: the context current during it (a failure ends the process).
  void BeginExecution();
  void EndExecution();

 private:
  bool InitializeInput(int which);
  // Through a private copy with hot reload; `direct` falls back to the file itself when no copy can be made
  // (the loader then reports a missing file in its own words). Null with the logged line in `failure`.
  std::unique_ptr<PluginLibrary> LoadPluginFile(const std::string& path, bool direct, std::string& failure);
  // Makes the pair current, the previous instance going before its library, with the context current.
  void InstallPlugin(std::unique_ptr<PluginLibrary> library, std::unique_ptr<PluginInstance> instance);
  void RestoreStoredValues();
  // The stored unit of the running plugin, or seconds.
  void RestoreTimeUnit();

  vorn::OpenGLContext* context_;
  Setup setup_;
  vorn::GraphicsEngine* engine_ = nullptr;
  std::unique_ptr<CallWatchdog> watchdog_;
  std::unique_ptr<vorn::VKGLManager> manager_;
  std::unique_ptr<RenderPassFFGL> pass_;
  std::function<void()> beforeFrame_;
  std::function<void(uint32_t, uint32_t, uint32_t)> afterFrame_;
  std::unique_ptr<PluginLibrary> library_;
  std::unique_ptr<PluginInstance> instance_;
  HostClock clock_;
  TimeUnit unit_ = TimeUnit::Seconds;
  std::optional<TimeUnit> startupUnit_;
  uint32_t instanceWidth_ = 512;
  uint32_t instanceHeight_ = 512;
  std::optional<FFGLInfo> loadedInfo_;
  // Read once per library, not every frame.
  bool isSource_ = false;
  vorn::ImageHandle input1_;
  vorn::ImageHandle input2_;
  std::optional<std::string> startupInput1_;
  std::optional<std::string> startupInput2_;
  PrivatePluginCopies copies_;
  PluginFileWatcher watcher_;
  int64_t nextPollNs_ = 0;
  std::string reloadFailure_;
  // Stored values of the other kind than their parameter's already logged, by key.
  std::set<std::string> wrongKindReported_;
};

}  // namespace kavrin
