// The output pass: the letterbox rectangle as a table, and real frames under the validation referee whose
// pixels are read back: the plugin image in its rectangle, the checkerboard under a transparent one, the
// interface over everything with premultiplied blending, and a target narrower than the panel strip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/OutputPass.h"
#include "engine/managers/ImageManager.h"
#include "framework/engine/GraphicsEngine.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/OutputSetup.h"
#include "tests/support/LogCapture.h"
#include "tests/vkgl/InteropFixture.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanStagingBuffer.h"

namespace kavrin::test {
namespace {

using vorn::test::Matches;
using vorn::test::Picture;
using vorn::test::Rgba;

TEST(ComputePluginRectTest, Table) {
  struct Case {
    const char* name;
    uint32_t W, H;
    float s;
    uint32_t w, h;
    PluginRect expected;
  };
  const Case cases[] = {
      // Shrunk to 1560 x 877.5; the spare 202 rows split 101 above, 101 below: x 360, y 101, 1560 x 878.
      {"the full-HD example", 1920, 1080, 1.0f, 1920, 1080, {360, 101, 1920, 979}},
      {"smaller: own size, centred both ways", 1920, 1080, 1.0f, 800, 600, {740, 240, 1540, 840}},
      {"wide: fills the width", 1920, 1080, 1.0f, 3120, 540, {360, 405, 1920, 675}},
      {"tall: fills the height", 1920, 1080, 1.0f, 1000, 2160, {890, 0, 1390, 1080}},
      {"exact fit", 1920, 1080, 1.0f, 1560, 1080, {360, 0, 1920, 1080}},
      {"one pixel: the odd spare pixel goes right and down", 1920, 1080, 1.0f, 1, 1, {1139, 539, 1140, 540}},
      {"scale 1.5: a 540-pixel strip", 1920, 1080, 1.5f, 1920, 1080, {540, 151, 1920, 928}},
      {"scale 1.5, small image", 700, 200, 1.5f, 100, 50, {570, 75, 670, 125}},
      {"zero-width image", 1920, 1080, 1.0f, 0, 1080, {1920, 0, 1920, 0}},
      {"zero-height image", 1920, 1080, 1.0f, 100, 0, {1920, 0, 1920, 0}},
      {"target narrower than the strip", 300, 200, 1.0f, 100, 100, {300, 0, 300, 0}},
      {"target exactly the strip", 360, 200, 1.0f, 100, 100, {360, 0, 360, 0}},
      {"target narrower than a scaled strip", 500, 200, 1.5f, 100, 100, {500, 0, 500, 0}},
      {"zero target", 0, 0, 1.0f, 100, 100, {0, 0, 0, 0}},
      {"no strip at scale 0", 1000, 500, 0.0f, 1000, 500, {0, 0, 1000, 500}},
      {"rounds away to nothing", 1920, 1080, 1.0f, 1, 100000000, {1920, 0, 1920, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PluginRect rect = ComputePluginRect(c.W, c.H, c.s, c.w, c.h);
    EXPECT_EQ(rect.x0, c.expected.x0);
    EXPECT_EQ(rect.y0, c.expected.y0);
    EXPECT_EQ(rect.x1, c.expected.x1);
    EXPECT_EQ(rect.y1, c.expected.y1);
  }
}

// Images of the area's own shape at many sizes: the factors agree mathematically but not always in
// single precision; the rectangle must still lie inside the area, never past the target's edge.
TEST(ComputePluginRectTest, StaysInsideTheAreaWhenBothFactorsNearlyAgree) {
  for (uint32_t k = 1; k <= 3000; ++k) {
    const uint32_t w = 13 * k, h = 9 * k;  // the 1560 x 1080 area's shape
    const PluginRect rect = ComputePluginRect(1920, 1080, 1.0f, w, h);
    ASSERT_FALSE(rect.Empty()) << k;
    ASSERT_GE(rect.x0, 360) << k;
    ASSERT_LE(rect.x1, 1920) << k;
    ASSERT_GE(rect.y0, 0) << k;
    ASSERT_LE(rect.y1, 1080) << k;
  }
}

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kDark{0, 0, 0, 255};
constexpr Rgba kLight{56, 56, 56, 255};

// How a frame's images are handed over, beyond the defaults: upright, the interface drawn everywhere.
struct Handover {
  bool pluginBottomUp = false;
  bool interfaceBottomUp = false;
  std::optional<InterfaceLayout> layout;
};

// The pass draws into an engine image registered as the frame's first output with the case's UI scale
// (an offscreen output always has scale 1); the test then copies that image back itself.
class OutputPassTest : public vorn::test::InteropFixture {
 protected:
  void SetUp() override {
    InteropFixture::SetUp();
    if (HasFatalFailure()) return;
    // RunCommands records on the engine's device.
    device_ = engine_->Device();
    vorn::LogCapture log;
    pass_ = CreateOutputPass(*engine_);
    ASSERT_NE(pass_, nullptr);
    EXPECT_EQ(log.LevelledLines(),
              (std::vector<std::string>{"INFO: Creating OutputPass", "INFO:   OutputPass creation succeeded."}));
  }
  void TearDown() override {
    if (device_ != nullptr) device_->WaitIdle();
    device_ = nullptr;
    pass_.reset();
    target_ = {};
    InteropFixture::TearDown();
  }

  void UseTarget(uint32_t width, uint32_t height) {
    vorn::ImageDescription description;
    description.width = width;
    description.height = height;
    description.format = VK_FORMAT_R8G8B8A8_UNORM;
    target_ = engine_->Images().CreateImage(description);
    ASSERT_TRUE(target_.IsValid());
    width_ = width;
    height_ = height;
  }

  // One frame; a null image is not given to the pass. The fixture's copy into the offscreen output shows
  // the interface image, which is all it can read (an output is no pass's input).
  bool Frame(float scale, const vorn::ImageHandle& plugin, const vorn::ImageHandle& interface,
             const Handover& handover = {}) {
    vorn::LogCapture log;
    const bool rendered = RenderFrame([&](vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard) {
      const std::optional<vorn::OutputSetup> real = blackboard.Get<vorn::OutputSetup>();
      ASSERT_TRUE(real.has_value());
      const uint32_t graphics = engine_->Device()->Physical().graphicsFamily.value_or(0);
      const vorn::FrameGraphImage target =
          graph.RegisterExternalOutput(target_, nullptr, vk::ImageLayout::eTransferSrcOptimal, graphics, scale);
      vorn::OutputSetup scaled;
      scaled.Add(vorn::OutputIdentifier{}, width_, height_, target);
      blackboard.Set(scaled);
      const vorn::FrameGraphImage interfaceImage =
          interface.IsValid() ? graph.RegisterExternalInput(interface) : vorn::FrameGraphImage{};
      pass_->SetPluginImage(plugin.IsValid() ? graph.RegisterExternalInput(plugin) : vorn::FrameGraphImage{},
                            handover.pluginBottomUp);
      pass_->SetInterfaceImage(interfaceImage, handover.interfaceBottomUp);
      if (handover.layout) blackboard.Set(*handover.layout);
      graph.AddPass(*pass_);
      blackboard.Set(*real);
      CopyFrom(interfaceImage);
    });
    for (const std::string& line : log.Errors()) ADD_FAILURE() << line;
    return rendered;
  }

  // The target as the frame left it, in transfer-source layout.
  Picture ReadTarget() {
    Picture picture;
    engine_->Device()->WaitIdle();
    const vorn::VulkanImage* image = engine_->Images().GetImage(target_);
    const auto readback = vorn::VulkanStagingBuffer::Create(*engine_->Device(), uint64_t{width_} * height_ * 4);
    if (image == nullptr || !readback) return picture;
    const bool ran = RunCommands([&](vk::CommandBuffer commands) {
      const vk::MemoryBarrier written(vk::AccessFlagBits::eMemoryWrite, vk::AccessFlagBits::eTransferRead);
      commands.pipelineBarrier(vk::PipelineStageFlagBits::eAllCommands, vk::PipelineStageFlagBits::eTransfer, {}, 1,
                               &written, 0, nullptr, 0, nullptr);
      const vk::BufferImageCopy region(0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1),
                                       {0, 0, 0}, {width_, height_, 1});
      commands.copyImageToBuffer(image->Handle(), vk::ImageLayout::eTransferSrcOptimal, readback->Handle(), 1, &region);
      const vk::MemoryBarrier toHost(vk::AccessFlagBits::eTransferWrite, vk::AccessFlagBits::eHostRead);
      commands.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eHost, {}, 1, &toHost,
                               0, nullptr, 0, nullptr);
    });
    if (!ran || !readback->Invalidate(0, VK_WHOLE_SIZE)) return picture;
    const auto* bytes = static_cast<const uint8_t*>(readback->Mapped());
    picture.width = width_;
    picture.height = height_;
    picture.pixels.resize(size_t{width_} * height_);
    for (size_t i = 0; i < picture.pixels.size(); ++i)
      picture.pixels[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
    return picture;
  }

  vorn::ImageHandle Solid(uint32_t width, uint32_t height, Rgba colour) {
    return UploadImage(width, height, [=](uint32_t, uint32_t) { return colour; });
  }

  std::unique_ptr<OutputPass> pass_;
  vorn::ImageHandle target_;
  uint32_t width_ = 0, height_ = 0;
};

struct Rect {
  uint32_t x0, y0, x1, y1;
  bool Contains(uint32_t x, uint32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

TEST_F(OutputPassTest, ThePluginImageFillsExactlyItsRectangle) {
  const Rgba colour{200, 40, 10, 255};
  struct Case {
    const char* name;
    uint32_t W, H;
    float s;
    uint32_t w, h;
    Rect rect;
  };
  const Case cases[] = {
      {"own size, centred", 600, 200, 1.0f, 100, 50, {430, 75, 530, 125}},
      {"shrunk by half", 600, 200, 1.0f, 480, 100, {360, 75, 600, 125}},
      {"scale 1.5", 700, 200, 1.5f, 100, 50, {570, 75, 670, 125}},
  };
  const vorn::ImageHandle interface = Solid(16, 16, kClear);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseTarget(c.W, c.H);
    const vorn::ImageHandle plugin = Solid(c.w, c.h, colour);
    ASSERT_TRUE(Frame(c.s, plugin, interface));
    EXPECT_TRUE(Matches(ReadTarget(), [&](uint32_t x, uint32_t y) { return c.rect.Contains(x, y) ? colour : kClear; }));
  }
}

// Columns alternating black and white: at its own size every column shows as it is; shrunk by half, each
// target pixel filters two columns into grey.
TEST_F(OutputPassTest, AShrunkImageIsFilteredAndOneAtItsOwnSizeShowsEveryTexel) {
  const Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};
  struct Case {
    const char* name;
    uint32_t w, h;
    Rect rect;
  };
  const Case cases[] = {
      {"own size", 100, 50, {430, 75, 530, 125}},
      {"shrunk by half", 480, 100, {360, 75, 600, 125}},
  };
  const vorn::ImageHandle interface = Solid(16, 16, kClear);
  UseTarget(600, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vorn::ImageHandle plugin = UploadImage(c.w, c.h, [&](uint32_t x, uint32_t) { return x % 2 ? white : black; });
    ASSERT_TRUE(Frame(1.0f, plugin, interface));
    const Picture picture = ReadTarget();
    ASSERT_EQ(picture.pixels.size(), 600u * 200u);
    const uint32_t y = (c.rect.y0 + c.rect.y1) / 2;
    for (uint32_t x = c.rect.x0; x < c.rect.x1; ++x) {
      const Rgba got = picture.At(x, y);
      if (c.w == c.rect.x1 - c.rect.x0) {
        ASSERT_EQ(got, (x - c.rect.x0) % 2 ? white : black) << x;
      } else {
        ASSERT_NEAR(got.r, 128, 2) << x;
      }
    }
  }
}

TEST_F(OutputPassTest, ACheckerboardOfSixteenScaledPixelsShowsUnderATransparentImage) {
  struct Case {
    uint32_t W;
    float s;
    Rect rect;
  };
  // A 64 x 64 transparent image, at its own size in the area right of the strip.
  const Case cases[] = {{600, 1.0f, {448, 68, 512, 132}}, {700, 1.5f, {588, 68, 652, 132}}};
  const vorn::ImageHandle plugin = Solid(64, 64, kClear);
  const vorn::ImageHandle interface = Solid(8, 8, kClear);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    UseTarget(c.W, 200);
    ASSERT_TRUE(Frame(c.s, plugin, interface));
    // Squares of 8 s pixels, the dark one at the rectangle's top-left corner: the pattern repeats every 16 s.
    const uint32_t square = static_cast<uint32_t>(8 * c.s);
    EXPECT_TRUE(Matches(ReadTarget(), [&](uint32_t x, uint32_t y) {
      if (!c.rect.Contains(x, y)) return kClear;
      return ((x - c.rect.x0) / square + (y - c.rect.y0) / square) % 2 == 0 ? kDark : kLight;
    }));
  }
}

TEST_F(OutputPassTest, TheInterfaceIsBlendedPremultipliedOverEverything) {
  UseTarget(600, 200);
  const Rgba plugin{0, 200, 0, 255};
  // Half-transparent red, premultiplied: (64, 0, 0, 128).
  const Rgba interface { 64, 0, 0, 128 };
  ASSERT_TRUE(Frame(1.0f, Solid(100, 50, plugin), Solid(600, 200, interface)));
  const Rect rect{430, 75, 530, 125};
  const Picture picture = ReadTarget();
  ASSERT_EQ(picture.pixels.size(), 600u * 200u);
  size_t wrong = 0;
  for (uint32_t y = 0; y < 200; ++y) {
    for (uint32_t x = 0; x < 600; ++x) {
      const Rgba got = picture.At(x, y);
      // Over the plugin: 64 + 0, 200 * (1 - 128 / 255), 0, 128 + 255 * (1 - 128 / 255). Elsewhere over
      // the cleared target: the interface pixel itself.
      const Rgba want = rect.Contains(x, y) ? Rgba{64, 100, 0, 255} : interface;
      const bool close = std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 &&
                         std::abs(got.b - want.b) <= 1 && std::abs(got.a - want.a) <= 1;
      if (!close && wrong++ == 0)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << got << ", expected " << want;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// OpenGL's images arrive with their rows bottom to top and are shown upright; the interface's image may
// cover only the display's left columns, and shows only where its pass said it drew, whatever the rest of
// the image holds.
TEST_F(OutputPassTest, ImagesOpenGLDrewAreShownUprightAndTheInterfaceOnlyWhereItDrew) {
  const Rgba top{200, 0, 0, 255}, bottom{0, 0, 200, 255}, stale{90, 90, 90, 255}, drawn{0, 60, 0, 255};
  // Images as OpenGL leaves them: row 0 is the picture's bottom.
  const vorn::ImageHandle plugin = UploadImage(100, 50, [&](uint32_t, uint32_t y) { return y < 25 ? bottom : top; });
  // The display's 256 left columns: its top rows drawn, the bottom ones left from another frame.
  const vorn::ImageHandle interface =
      UploadImage(256, 200, [&](uint32_t x, uint32_t y) { return y < 100 || x >= 120 ? stale : drawn; });
  UseTarget(600, 200);
  const Rect rect{430, 75, 530, 125};
  auto plugged = [&](uint32_t x, uint32_t y) {
    if (!rect.Contains(x, y)) return kClear;
    return y < 100 ? top : bottom;
  };
  struct Case {
    const char* name;
    InterfaceDrawnArea area;
    Rect shown;  // where the interface shows
  };
  const Case cases[] = {
      {"its drawn corner", {0, 0, 120, 30}, {0, 0, 120, 30}},
      {"nothing drawn", {0, 0, 0, 0}, {0, 0, 0, 0}},
      // Past the image's columns there is nothing of it to show.
      {"drawn past the image", {100, 0, 600, 10}, {100, 0, 256, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handover handover;
    handover.pluginBottomUp = true;
    handover.interfaceBottomUp = true;
    handover.layout = InterfaceLayout{600, 200, 0, 0, c.area};
    ASSERT_TRUE(Frame(1.0f, plugin, interface, handover));
    EXPECT_TRUE(Matches(ReadTarget(), [&](uint32_t x, uint32_t y) {
      if (!c.shown.Contains(x, y)) return plugged(x, y);
      return x < 120 ? drawn : stale;
    }));
  }
}

TEST_F(OutputPassTest, WithNoRoomOrNoPluginImageOnlyTheInterfaceIsDrawn) {
  const Rgba plugin{0, 200, 0, 255};
  const Rgba marker{10, 20, 30, 255};
  // The interface: one opaque pixel row at the top, transparent below.
  auto interface = [&](uint32_t width) {
    return UploadImage(width, 40, [=](uint32_t, uint32_t y) { return y == 0 ? marker : kClear; });
  };
  auto expected = [&](uint32_t, uint32_t y) { return y == 0 ? marker : kClear; };
  // Narrower than the 360-pixel strip: no viewport of zero width reaches the device.
  UseTarget(300, 40);
  ASSERT_TRUE(Frame(1.0f, Solid(64, 32, plugin), interface(300)));
  EXPECT_TRUE(Matches(ReadTarget(), expected));
  // Narrower than the 540-pixel strip at scale 1.5.
  UseTarget(500, 40);
  ASSERT_TRUE(Frame(1.5f, Solid(64, 32, plugin), interface(500)));
  EXPECT_TRUE(Matches(ReadTarget(), expected));
  // Room enough, but no plugin image this frame.
  UseTarget(600, 40);
  ASSERT_TRUE(Frame(1.0f, vorn::ImageHandle(), interface(600)));
  EXPECT_TRUE(Matches(ReadTarget(), expected));
}

}  // namespace
}  // namespace kavrin::test
