// Interop tests' fixture: the OpenGL context current on the test's thread (as the render thread has it),
// an engine under the validation referee with an offscreen output, the interop manager, and frames that
// run the test's OpenGL passes and copy the last one's output into the offscreen output unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "framework/engine/GraphicsEngine.h"
#include "graph/FrameGraphImage.h"
#include "output/GfxOutputOffscreen.h"
#include "tests/support/OffscreenFrames.h"
#include "tests/support/VulkanFixture.h"
#include "vkgl/OpenGLContext.h"
#include "vkgl/RenderPassOpenGL.h"
#include "vkgl/VKGLManager.h"

namespace vorn::test {

// Rows top to bottom, as Vulkan and the output read them.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Rgba> pixels;
  Rgba At(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

// Every pixel equals expected(x, y); names the first that does not and counts the rest.
::testing::AssertionResult Matches(const Picture& picture, const std::function<Rgba(uint32_t, uint32_t)>& expected);

class InteropFixture : public VulkanFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the offscreen output with one of this size.
  void SetOutputSize(uint32_t width, uint32_t height);
  // One frame: `build` adds the frame's passes and names the image to show with CopyFrom, then the copy
  // into the output. False when the engine rendered none.
  bool RenderFrame(const std::function<void(FrameGraph&, FrameBlackboard&)>& build);
  // Adds each pass in order through AddToFrameGraph and shows the last one's output.
  bool RenderFrame(const std::vector<RenderPassOpenGL*>& passes);
  // Inside a frame's `build`: the image the copy into the output reads, rows top to bottom.
  void CopyFrom(FrameGraphImage image, bool bottomUp = false) { copySource_ = {image, bottomUp}; }
  // The same for an OpenGL pass's output, whose rows run bottom to top: shown upright, stretched over the
  // output or, `atOwnSize`, at its own size in the output's top-left corner with the rest cleared.
  void CopyFrom(const RenderPassOpenGL& pass, bool atOwnSize = false) {
    copySource_ = {pass.OutputImage(), true, atOwnSize};
  }
  Picture ReadOutput();
  // A width × height RGBA8 engine image with rows top to bottom.
  ImageHandle UploadImage(uint32_t width, uint32_t height, const std::function<Rgba(uint32_t, uint32_t)>& pixel);

  // Set before SetUp to make the manager with another strategy.
  std::function<std::unique_ptr<VKGLSync>(GraphicsEngine&)> makeSync_;

  std::unique_ptr<OpenGLContext> context_;
  std::unique_ptr<GraphicsEngine> engine_;
  std::unique_ptr<VKGLManager> manager_;
  GfxOutputOffscreen* output_ = nullptr;

 private:
  GfxOutputHandle outputHandle_;

 public:
  struct CopySource {
    FrameGraphImage image;
    bool bottomUp = false;
    bool atOwnSize = false;
  };

 private:
  CopySource copySource_;
};

// An OpenGL pass whose inputs, size and drawing the test supplies.
class TestGLPass : public RenderPassOpenGL {
 public:
  using Draw = std::function<void(uint32_t count, const uint32_t* textures, uint32_t framebuffer)>;
  explicit TestGLPass(VKGLManager& manager) : RenderPassOpenGL(manager) {}
  bool AddToFrameGraph(FrameGraph& graph, FrameBlackboard& blackboard) override;
  void GetInputs(std::vector<FrameGraphImage>& inputs) override { inputs = registered; }
  OpenGLOutputSize GetOutputSize() override { return size; }
  void RenderGL(FrameBlackboard&, uint32_t count, const uint32_t* textures, uint32_t framebuffer) override {
    ++renders;
    if (draw) draw(count, textures, framebuffer);
  }

  std::vector<ImageHandle> inputs;
  // When set, the frame's inputs are these graph images instead (another pass's output, say).
  std::function<std::vector<FrameGraphImage>(FrameGraph&, FrameBlackboard&)> graphInputs;
  std::vector<FrameGraphImage> registered;
  OpenGLOutputSize size{16, 16};
  Draw draw;
  int renders = 0;
};

// Clears the bound framebuffer to an exact 8-bit colour.
void ClearTo(Rgba colour);

}  // namespace vorn::test
