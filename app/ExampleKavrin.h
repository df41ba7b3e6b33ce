// The application object: runs one FFGL plugin on one or two input images every frame and shows its output
// beside the control window; selects plugins and images from the command line and from the control window.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/ControlPanel.h"
#include "app/HotReload.h"
#include "app/UserSettings.h"
#include "engine/managers/EngineHandles.h"
#include "framework/Example.h"
#include "vulkan/DeviceMatch.h"

namespace vorn {
class ObserverTimer;
class OpenGLContext;
class VKGLManager;
}  // namespace vorn

namespace kavrin {

class CallWatchdog;
class IMGuiGLPass;
class OutputPass;
class PluginInstance;
class PluginLibrary;
class RenderPassFFGL;
struct PluginCallInProgress;

// Main thread: construction, the command-line selections, Initialize, Deinitialize, destruction. Render
// thread: Build (which first applies what the panel asked for in the frame before), BeforeExecution,
// AfterExecution and DrawControlWindow. Every operation that touches OpenGL makes the context current
// itself and releases it again if it made it so.
class ExampleKavrin : public vorn::Example, public StartupTarget {
 public:
  // The context is not owned and must outlive this object. Loads the settings; never fails.
  ExampleKavrin(vorn::OpenGLContext* context, std::optional<vorn::DeviceMatch> deviceMatch);
  ~ExampleKavrin() override;

  // Loads the library (through a private copy, so the file may be rebuilt while it runs), instantiates it
  // (with the context current on the calling thread), stores the path and restores the plugin's stored
  // parameter values. A relative path is taken from the working folder and stored absolute. False keeps the
  // current plugin and puts the reason in ReloadFailure(): the file is refused or cannot be loaded, or the
  // plugin gives no instance.
  bool SelectPlugin(const std::string& path) override;
  // Loads the current plugin's file again and replaces the running instance by one of the new build, on the
  // same inputs, with the stored values and then the running instance's current values by name. False
  // keeps the running plugin and puts the reason in ReloadFailure(). Render thread between frames (or the
  // main thread before they start); makes the context current itself.
  bool ReloadPlugin();
  // Why the latest selection or reload failed (shown in red under the plugin row); empty after a successful
  // reload or selection.
  const std::string& ReloadFailure() const { return reloadFailure_; }
  // Reloads once the plugin file holds a new build that stood still over two polls, polling at most every
  // PluginFileWatcher::kPeriodNs. Build calls it at the start of every frame.
  void PollPluginFile(int64_t nowNs);
  // Decode and upload through the engine's transfer manager, so only once Run made the engine. False keeps
  // the current image.
  bool SelectInput1(const std::string& path);
  bool SelectInput2(const std::string& path);
  // Command-line images: tried by Initialize before the stored ones.
  void SetStartupInput1(const std::string& path) override { startupInput1_ = path; }
  void SetStartupInput2(const std::string& path) override { startupInput2_ = path; }
  const PluginInstance* CurrentPluginInstance() const override { return pluginInstance_.get(); }

  void Build(vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard) override;
  void BeforeExecution(vorn::FrameBlackboard& blackboard) override;
  void AfterExecution(vorn::FrameBlackboard& blackboard) override;
  bool Initialize() override;
  void Deinitialize() override;
  bool SetupOutputs(vorn::GfxOutputManager& outputs) override;
  void BeforeRenderThreadJoin() override;
  // While the file dialog is open Escape closes it, not Kavrin.
  bool InterfaceTakesEscape() const override;

  // Main thread, before the plugin is selected: watches every plugin call from now on with the limit given
  // (nullopt: the stored setting). A call on the render thread that has not returned in time turns the title
  // into "Kavrin - the plugin is not responding in ..." and the window's close then ends Kavrin with the
  // settings saved and kExitPluginHung; a call on the main thread ends it at once the same way.
  void WatchPluginCalls(std::optional<double> timeoutSeconds);
  // The UI pass's callback: the panel along the left edge, between ImGui's NewFrame and Render, drawn from
  // the latest view; what it asks for waits for ApplyPanelActions.
  void DrawControlWindow();
  // Between frames on the render thread (Build calls both): the panel's requests in the order they were
  // made, then the view of what runs now for the next drawing.
  void ApplyPanelActions();
  void FillPanelView();
  // In order; a value for a parameter is dropped once an earlier action changed the instance, and one for a
  // parameter the plugin does not have is ignored.
  void ApplyPanelActions(const std::vector<PanelAction>& actions);

  UserSettings& Settings() { return settings_; }
  PluginLibrary* Library() const { return pluginLibrary_.get(); }
  PluginInstance* Instance() const { return pluginInstance_.get(); }
  RenderPassFFGL* PluginPass() const { return pluginPass_.get(); }
  IMGuiGLPass* UIPass() const { return uiPass_.get(); }
  const vorn::ImageHandle& Input1() const { return input1_; }
  const vorn::ImageHandle& Input2() const { return input2_; }

 private:
  bool SelectInput(int which, const std::string& path);
  bool InitializeInput(int which);
  // Through a private copy; `direct` falls back to the file itself when no copy can be made (the loader
  // then reports a missing file in its own words). Null with the logged line in `failure`.
  std::unique_ptr<PluginLibrary> LoadPluginFile(const std::string& path, bool direct, std::string& failure);
  // Makes the pair current, the previous instance going before its library, with the context current.
  void InstallPlugin(std::unique_ptr<PluginLibrary> library, std::unique_ptr<PluginInstance> instance);
  void RestoreStoredValues();
  void ApplyPanelAction(const PanelAction& action);
  void FillPanelParameters();
  void SetAndStoreNumber(uint32_t index, float value);
  void SetAndStoreText(uint32_t index, const std::string& text);
  // Watchdog thread.
  void OnPluginHung(const PluginCallInProgress& call);
  void OnPluginReturned();
  // Main thread's timer: the title the window should have.
  void UpdateTitle();
  // Saves the settings, says so in the log and ends the process: a thread is stuck in the plugin. Any thread.
  [[noreturn]] void EndInsideCall(int exitCode);

  vorn::OpenGLContext* context_;
  std::unique_ptr<vorn::VKGLManager> vkglManager_;
  std::unique_ptr<RenderPassFFGL> pluginPass_;
  std::unique_ptr<IMGuiGLPass> uiPass_;
  std::unique_ptr<OutputPass> outputPass_;
  UserSettings settings_;
  std::unique_ptr<PluginLibrary> pluginLibrary_;
  std::unique_ptr<PluginInstance> pluginInstance_;
  // A source is shown at the first input's size; read once per library, not every frame.
  bool pluginIsSource_ = false;
  vorn::ImageHandle input1_;
  vorn::ImageHandle input2_;
  std::optional<std::string> startupInput1_;
  std::optional<std::string> startupInput2_;
  PrivatePluginCopies pluginCopies_;
  PluginFileWatcher pluginWatcher_;
  int64_t nextPluginPollNs_ = 0;
  std::string reloadFailure_;
  ControlPanel panel_;
  PanelView panelView_;
  // What the panel asked for since the last ApplyPanelActions.
  std::vector<PanelAction> panelActions_;
  // Stored values of the other kind than their parameter's already logged, by key.
  std::set<std::string> wrongKindReported_;

  std::unique_ptr<CallWatchdog> watchdog_;
  std::unique_ptr<vorn::ObserverTimer> titleTimer_;
  std::mutex titleLock_;
  std::string wantedTitle_;
  std::string shownTitle_;
  // The main loop has ended: a hang from now on ends the process from the watchdog.
  std::atomic<bool> stopping_{false};
};

}  // namespace kavrin
