// The last pass of a frame: a checkerboard under the letterboxed plugin image right of the control panel,
// and the interface image over the whole first output.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/managers/EngineHandles.h"
#include "engine/shaders/ShaderHandles.h"
#include "graph/FrameGraphImage.h"
#include "graph/RenderPass.h"
#include "vulkan/ImageDescription.h"

namespace vorn {
class GraphicsEngine;
}

namespace kavrin {

// Pixels, x1 and y1 exclusive. Empty (x0 == x1 == W, y0 == y1 == 0) when there is nothing to show.
struct PluginRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  bool operator==(const PluginRect&) const = default;
};

// The panel's strip along the left edge, in pixels, at UI scale s: floor(360 s), 0 for a scale that is
// not positive.
uint32_t PanelStripPixels(float s);

// The letterbox rectangle for a w x h plugin image in a W x H target with UI scale s: the image shrunk
// to fit (never enlarged) right of the panel strip, centred there. Empty when the target is no wider than
// the strip or either size is zero.
PluginRect ComputePluginRect(uint32_t W, uint32_t H, float s, uint32_t w, uint32_t h);

// Render thread: the setters every frame before the pass is added, then Setup and Render from the graph.
class OutputPass : public vorn::RenderPass {
 public:
  ~OutputPass() override;

  void SetInterfaceImage(const vorn::FrameGraphImage& image) { interfaceImage_ = image; }
  void SetPluginImage(const vorn::FrameGraphImage& image) { pluginImage_ = image; }

  // Reads both images (a null one is left out and not drawn) and writes the frame's first output.
  void Setup(vorn::PassBuilder& builder, vorn::FrameBlackboard& blackboard) override;
  void Render(vorn::RenderPassRenderer& renderer, vorn::FrameBlackboard& blackboard) override;

 private:
  friend std::unique_ptr<OutputPass> CreateOutputPass(vorn::GraphicsEngine& engine);
  OutputPass() = default;

  vorn::ImageHandle checker_;
  vorn::ProgramHandle program_;
  vorn::FrameGraphImage interfaceImage_;
  vorn::FrameGraphImage pluginImage_;
  vorn::ImageDescription pluginDescription_;
  // This frame's target, from the frame's first output.
  bool hasOutput_ = false;
  uint32_t targetWidth_ = 0;
  uint32_t targetHeight_ = 0;
};

// Main thread, with the engine made. Null after an error line when the checker image or the program
// cannot be made.
std::unique_ptr<OutputPass> CreateOutputPass(vorn::GraphicsEngine& engine);

}  // namespace kavrin
