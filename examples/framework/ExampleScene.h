// The framework's own example application: a few coloured rectangles and a line of text over a dark
// background, with options that make it testable (validation, a frame limit, a window size).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/Example.h"
#include "graph/RenderPass.h"

namespace vorn {

struct SceneOptions {
  // Ends the run after this many frames; 0 runs until Escape or the window closes.
  uint64_t frameLimit = 0;
  // Turns the Khronos validation layer on (with synchronisation checks) and counts its errors.
  bool validate = false;
  // A window of this client size at the display's work-area corner; 0 keeps the framework's default.
  uint32_t width = 0;
  uint32_t height = 0;
  // Shows the statistics overlay from the first frame.
  bool overlay = false;
  // The window's title.
  std::string title = "Vorn Example";
};

// "-Frames N", "-Validate", "-Size WxH", "-Overlay", "-Title text"; anything else is ignored. Nothing when a value is
// missing or malformed (the message names the option).
std::optional<SceneOptions> ParseSceneOptions(const std::vector<std::string>& arguments, std::string& message);

// Draws the scene into the frame's first output.
class ScenePass : public RenderPass {
 public:
  // The background, exact in 8 bits: 16, 24, 40.
  static constexpr float kBackground[4] = {16.0f / 255.0f, 24.0f / 255.0f, 40.0f / 255.0f, 1.0f};

  explicit ScenePass(const Example& example) : example_(example) {}
  void Setup(PassBuilder& builder, FrameBlackboard& blackboard) override;
  void Render(RenderPassRenderer& renderer, FrameBlackboard& blackboard) override;

 private:
  const Example& example_;
};

class SceneExample : public Example {
 public:
  explicit SceneExample(const SceneOptions& options);
  ~SceneExample() override;

  bool Initialize() override;
  void Deinitialize() override;
  void Build(FrameGraph& graph, FrameBlackboard& blackboard) override;
  void AfterExecution(FrameBlackboard& blackboard) override;
  bool SetupOutputs(GfxOutputManager& outputs) override;
  void ConfigureInstance(InstanceRequirements& requirements) override;

  uint64_t FramesBuilt() const { return frames_.load(std::memory_order_relaxed); }
  // The instance reports until the engine is gone, which is after this object's members: the count
  // outlives the example in this shared counter.
  std::shared_ptr<std::atomic<uint64_t>> ValidationErrors() const { return validationErrors_; }
  // Program clock times of the frame after the warm-up and of the last frame, for frame rates.
  int64_t MeasureStartNs() const { return measureStartNs_; }
  int64_t MeasureEndNs() const { return measureEndNs_; }
  uint64_t MeasuredFrames() const { return measuredFrames_; }
  // Frames left out of the measurement while the swapchain and the caches settle.
  void SetWarmUpFrames(uint64_t frames) { warmUpFrames_ = frames; }

 private:
  SceneOptions options_;
  std::unique_ptr<ScenePass> pass_;
  std::atomic<uint64_t> frames_{0};
  std::shared_ptr<std::atomic<uint64_t>> validationErrors_ = std::make_shared<std::atomic<uint64_t>>(0);
  uint64_t warmUpFrames_ = 0;
  int64_t measureStartNs_ = 0;
  int64_t measureEndNs_ = 0;
  uint64_t measuredFrames_ = 0;
};

}  // namespace vorn
