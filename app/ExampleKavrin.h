// The application object: runs one FFGL plugin on one or two input images every frame and shows its output
// beside the control window; selects plugins and images from the command line and from the control window.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ControlPanel.h"
#include "app/PluginStage.h"
#include "app/UserSettings.h"
#include "framework/Example.h"
#include "vulkan/DeviceMatch.h"

namespace vorn {
class ObserverTimer;
class OpenGLContext;
}  // namespace vorn

namespace kavrin {

class IMGuiGLPass;
class OutputPass;

// Main thread: construction, the command-line selections (through Stage()), Initialize, Deinitialize,
// destruction. Render thread: Build (which first applies what the panel asked for in the frame before),
// BeforeExecution, AfterExecution and DrawControlWindow. Running the plugin is the stage's; this object wires
// it to the panel and the window.
class ExampleKavrin : public vorn::Example {
 public:
  // The context is not owned and must outlive this object. Loads the settings; never fails.
  ExampleKavrin(vorn::OpenGLContext* context, std::optional<vorn::DeviceMatch> deviceMatch);
  ~ExampleKavrin() override;

  // The plugin, its stored values, the inputs and hot reload: selections go here (the plugin with the context
  // current on the calling thread; images once Run made the engine).
  PluginStage& Stage() { return *stage_; }
  const PluginStage& Stage() const { return *stage_; }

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
  IMGuiGLPass* UIPass() const { return uiPass_.get(); }

 private:
  void ApplyPanelAction(const PanelAction& action);
  // The transport and tempo requests; false for any other action.
  bool ApplyClockAction(const PanelAction& action);
  void FillPanelParameters();
  // Watchdog thread.
  void OnPluginHung(const PluginCallInProgress& call);
  void OnPluginReturned();
  // Main thread's timer: the title the window should have.
  void UpdateTitle();
  // Saves the settings, says so in the log and ends the process: a thread is stuck in the plugin. Any thread.
  [[noreturn]] void EndInsideCall(int exitCode);

  vorn::OpenGLContext* context_;
  UserSettings settings_;
  // Keeps its selections in the settings; goes last in the destructor, as its watchdog calls back into this.
  std::unique_ptr<PluginStage> stage_;
  std::unique_ptr<IMGuiGLPass> uiPass_;
  std::unique_ptr<OutputPass> outputPass_;
  ControlPanel panel_;
  PanelView panelView_;
  // The parameters' types as FillPanelParameters reads them, kept from frame to frame.
  std::vector<uint32_t> panelTypes_;
  std::string panelGroup_;
  // What the panel asked for since the last ApplyPanelActions.
  std::vector<PanelAction> panelActions_;
  TapTempo tapTempo_;

  std::unique_ptr<vorn::ObserverTimer> titleTimer_;
  std::mutex titleLock_;
  std::string wantedTitle_;
  std::string shownTitle_;
  // The main loop has ended: a hang from now on ends the process from the watchdog.
  std::atomic<bool> stopping_{false};
};

}  // namespace kavrin
