// An engine under the validation referee with the tool shaders, a font registry and an offscreen
// output, and one-pass frames whose drawing a test supplies; the frame's pixels are read back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/engine/GraphicsEngine.h"
#include "framework/font/FontRegistry.h"
#include "framework/font/FontRegistrySlot.h"
#include "framework/font/engine/EngineAtlasPageSink.h"
#include "graph/RenderPass.h"
#include "output/GfxOutputOffscreen.h"
#include "tests/support/OffscreenFrames.h"
#include "tests/support/VulkanFixture.h"

namespace vorn {

using test::Rgba;

// Clears the frame's first output, then lets the test draw.
class DrawPass : public RenderPass {
 public:
  void Setup(PassBuilder& builder, FrameBlackboard& blackboard) override;
  void Render(RenderPassRenderer& renderer, FrameBlackboard& blackboard) override;

  std::array<float, 4> clear{0.0f, 0.0f, 0.0f, 1.0f};
  std::function<void(RenderPassRenderer&)> draw;
};

class FrameworkFixture : public VulkanFixture {
 protected:
  static constexpr uint32_t kWidth = 256;
  static constexpr uint32_t kHeight = 128;

  void SetUp() override;
  void TearDown() override;

  // Renders one frame with the draw pass, then any extra passes; false when the engine rendered none.
  bool RenderFrame(const std::vector<RenderPass*>& extra = {});
  // The last frame, RGBA rows top to bottom.
  std::vector<Rgba> ReadPixels();
  Rgba At(const std::vector<Rgba>& pixels, uint32_t x, uint32_t y) const { return pixels[y * width_ + x]; }
  // A width × height RGBA8 image made from the given pixels (rows top to bottom in memory order).
  ImageHandle UploadImage(uint32_t width, uint32_t height, const std::vector<Rgba>& pixels);
  FontEntry* DefaultFont();

  uint32_t width_ = kWidth;
  uint32_t height_ = kHeight;
  std::unique_ptr<GraphicsEngine> engine_;
  std::unique_ptr<EngineAtlasPageSink> sink_;
  FontRegistrySlot fonts_;
  GfxOutputOffscreen* output_ = nullptr;
  DrawPass pass_;
};

}  // namespace vorn
