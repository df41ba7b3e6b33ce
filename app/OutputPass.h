// The last pass of a frame: the letterboxed plugin image over a checkerboard right of the control panel,
// and the interface image over the first output where it drew.
#pragma once

#include <cstdint>
#include <memory>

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

// Pixels of the interface's display, x1 and y1 exclusive.
struct InterfaceDrawnArea {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Where the interface pass's image lies on the interface's display (which covers the first output) and what
// the pass drew this frame: put on the frame's blackboard by that pass. The image has its own size, its
// top-left corner at (imageX, imageY); it is transparent outside the drawn area. Without one the image covers
// the display and all of it counts as drawn.
struct InterfaceLayout {
  uint32_t displayWidth = 0, displayHeight = 0;
  int32_t imageX = 0, imageY = 0;
  InterfaceDrawnArea drawn;
};

// Render thread: the setters every frame before the pass is added, then Setup and Render from the graph.
class OutputPass : public vorn::RenderPass {
 public:
  ~OutputPass() override;

  // `bottomUp` for an image OpenGL drew (an OpenGL pass's output), whose rows run bottom to top.
  void SetInterfaceImage(const vorn::FrameGraphImage& image, bool bottomUp) { interface_ = {image, bottomUp}; }
  void SetPluginImage(const vorn::FrameGraphImage& image, bool bottomUp) { plugin_ = {image, bottomUp}; }

  // Reads both images (a null one is left out and not drawn) and writes the frame's first output.
  void Setup(vorn::PassBuilder& builder, vorn::FrameBlackboard& blackboard) override;
  void Render(vorn::RenderPassRenderer& renderer, vorn::FrameBlackboard& blackboard) override;

 private:
  friend std::unique_ptr<OutputPass> CreateOutputPass(vorn::GraphicsEngine& engine);
  OutputPass() = default;

  struct Layer {
    vorn::FrameGraphImage image;
    bool bottomUp = false;
  };

  vorn::ProgramHandle pluginProgram_;
  vorn::ProgramHandle interfaceProgram_;
  Layer interface_;
  Layer plugin_;
  vorn::ImageDescription interfaceDescription_;
  vorn::ImageDescription pluginDescription_;
  // This frame's target, from the frame's first output.
  bool hasOutput_ = false;
  uint32_t targetWidth_ = 0;
  uint32_t targetHeight_ = 0;
};

// Main thread, with the engine made. Null after an error line when a program cannot be made.
std::unique_ptr<OutputPass> CreateOutputPass(vorn::GraphicsEngine& engine);

}  // namespace kavrin
