// Images on the device: usage by format, the size and format limits with their messages, views, samplers.
#include <gtest/gtest.h>

#include "tests/support/VulkanFixture.h"
#include "vulkan/ImageFormat.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanSampler.h"

namespace vorn {
namespace {

// Unlike the format test's helper, depth cannot be set here and stays at its default; the fourth
// argument is the layer count.
ImageDescription Describe(VkFormat format, uint32_t width, uint32_t height, uint32_t layers = 0,
                          ImageDescription::Kind kind = ImageDescription::Image2D) {
  ImageDescription description;
  description.kind = kind;
  description.format = format;
  description.width = width;
  description.height = height;
  description.arrayLayers = layers;
  return description;
}

// Keeps the fixture's default set-up, which opens a device before each test.
class ImageTest : public VulkanFixture {};

// The cases expect depth formats to be depth-stencil attachments only, and compressed formats to
// be transfer destinations and sampled only. Every other format, X8_D24 among them, gets transfer
// in both directions, sampling and color attachment.
TEST(ImageUsageTest, UsageFollowsTheFormat) {
  using U = vk::ImageUsageFlagBits;
  struct Case {
    uint32_t format;
    vk::ImageUsageFlags usage;
  } cases[] = {
      {VK_FORMAT_D24_UNORM_S8_UINT, U::eDepthStencilAttachment},
      {VK_FORMAT_D16_UNORM, U::eDepthStencilAttachment},
      {VK_FORMAT_X8_D24_UNORM_PACK32, U::eTransferSrc | U::eTransferDst | U::eSampled | U::eColorAttachment},
      {VK_FORMAT_BC1_RGBA_SRGB_BLOCK, U::eTransferDst | U::eSampled},
      {VK_FORMAT_R8G8B8A8_UNORM, U::eTransferSrc | U::eTransferDst | U::eSampled | U::eColorAttachment},
  };
  for (const Case& c : cases) EXPECT_EQ(VulkanImage::UsageFor(c.format), c.usage) << c.format;
}

// Exactly the device's 2D limit is accepted with optimal tiling. One more in width or height
// fails, with a separate error naming the dimension.
TEST_F(ImageTest, WidthAndHeightLimits) {
  const uint32_t limit = Device().Physical().properties.limits.maxImageDimension2D;
  std::optional<vk::ImageCreateInfo> atLimit =
      VulkanImage::BuildParameters(Device(), Describe(VK_FORMAT_R8G8B8A8_UNORM, limit, limit));
  ASSERT_TRUE(atLimit.has_value());
  // A 2D image gets an extent depth of 1 even though the description's depth is 0.
  EXPECT_EQ(atLimit->extent, vk::Extent3D(limit, limit, 1));
  EXPECT_EQ(atLimit->tiling, vk::ImageTiling::eOptimal);
  EXPECT_FALSE(VulkanImage::BuildParameters(Device(), Describe(VK_FORMAT_R8G8B8A8_UNORM, limit + 1, 16)));
  EXPECT_FALSE(VulkanImage::BuildParameters(Device(), Describe(VK_FORMAT_R8G8B8A8_UNORM, 16, limit + 1)));
  const std::string max = std::to_string(limit), over = std::to_string(limit + 1);
  // There are exactly two errors, one per failing dimension, and the accepted case logs none.
  EXPECT_EQ(log_.Errors().size(), 2u);
  EXPECT_TRUE(
      log_.Contains(LogError, "Image with format '2D:" + over +
                                  "x16x0@R8G8B8A8Unorm' is supported, but not at this width. Maximum width: " + max));
  EXPECT_TRUE(
      log_.Contains(LogError, "Image with format '2D:16x" + over +
                                  "x0@R8G8B8A8Unorm' is supported, but not at this height. Maximum height: " + max));
}

// Too many layers fails in BuildParameters, and a plain 2D or 1D kind with more than one layer
// fails in Create. A 2DArray with two layers succeeds and gets a view.
TEST_F(ImageTest, LayerLimitsAndPlainKindsWithLayers) {
  const uint32_t maxLayers = Device().Physical().properties.limits.maxImageArrayLayers;
  EXPECT_FALSE(VulkanImage::BuildParameters(
      Device(), Describe(VK_FORMAT_R8_UNORM, 4, 4, maxLayers + 1, ImageDescription::Image2DArray)));
  // The description text leaves out the layer count, so the message shows x0 and states the
  // maximum separately.
  EXPECT_TRUE(log_.Contains(LogError,
                            "Image with format '2DArray:4x4x0@R8Unorm' is supported, but not with this amount of "
                            "arrayLayers. Maximum arrayLayers: " +
                                std::to_string(maxLayers)));
  // A plain 2D or 1D image gets a plain view, which cannot show several layers.
  EXPECT_EQ(VulkanImage::Create(Device(), Describe(VK_FORMAT_R8_UNORM, 4, 4, 2)), nullptr);
  EXPECT_EQ(VulkanImage::Create(Device(), Describe(VK_FORMAT_R8_UNORM, 4, 1, 3, ImageDescription::Image1D)), nullptr);
  EXPECT_TRUE(log_.Contains(
      LogError,
      "Cannot create image '2D:4x4x0@R8Unorm' with 2 arrayLayers, only 2DArray images may have more than one layer."));
  EXPECT_TRUE(log_.Contains(
      LogError,
      "Cannot create image '1D:4x1x0@R8Unorm' with 3 arrayLayers, only 2DArray images may have more than one layer."));
  auto array = VulkanImage::Create(Device(), Describe(VK_FORMAT_R8_UNORM, 4, 4, 2, ImageDescription::Image2DArray));
  ASSERT_NE(array, nullptr);
  EXPECT_TRUE(array->View());
}

// Asks the driver directly which depth formats lack optimal depth-attachment support. It then
// expects Create to fail on the first such format and to log the driver's result.
TEST_F(ImageTest, UnsupportedFormatIsReportedWithTheDriverResult) {
  // Pick a depth format this driver does not offer for optimal depth attachments, if there is one.
  for (VkFormat format : {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D16_UNORM_S8_UINT}) {
    vk::ImageFormatProperties properties;
    const vk::Result result = Device().Physical().handle.getImageFormatProperties(
        static_cast<vk::Format>(format), vk::ImageType::e2D, vk::ImageTiling::eOptimal,
        vk::ImageUsageFlagBits::eDepthStencilAttachment, {}, &properties);
    // A supported format would be created without error, so it proves nothing here.
    if (result == vk::Result::eSuccess) continue;
    const ImageDescription description = Describe(format, 8, 8);
    EXPECT_EQ(VulkanImage::Create(Device(), description), nullptr);
    EXPECT_TRUE(log_.Contains(
        LogError, "Cannot create image with format '" + description.Text() + "'. Error: " + vk::to_string(result)));
    // One unsupported format is enough; the skip below is reached only if the driver supports
    // both.
    return;
  }
  GTEST_SKIP() << "this driver offers every depth format";
}

// Covers plain 2D at odd sizes, 1D with height 0, a 6-layer array, combined and depth-only
// formats, and a block-compressed format whose 5×5 size is not a whole number of blocks.
TEST_F(ImageTest, CreatesImagesWithViewsForEveryKind) {
  struct Case {
    ImageDescription description;
  } cases[] = {
      {Describe(VK_FORMAT_R8G8B8A8_UNORM, 333, 257)},
      {Describe(VK_FORMAT_R16G16B16A16_SFLOAT, 64, 0, 0, ImageDescription::Image1D)},
      {Describe(VK_FORMAT_R8G8B8A8_SRGB, 32, 32, 6, ImageDescription::Image2DArray)},
      {Describe(VK_FORMAT_D32_SFLOAT_S8_UINT, 40, 30)},
      {Describe(VK_FORMAT_D16_UNORM, 40, 30)},
      {Describe(VK_FORMAT_BC1_RGB_UNORM_BLOCK, 5, 5)},
  };
  for (const Case& c : cases) {
    auto image = VulkanImage::Create(Device(), c.description);
    ASSERT_NE(image, nullptr) << c.description.Text();
    EXPECT_TRUE(image->Handle() && image->View() && image->Memory());
    // Plain images own their memory but, unlike exportable ones, do not report own memory.
    EXPECT_TRUE(image->OwnsMemory());
    EXPECT_FALSE(image->HasOwnMemory());
    // The stored description must equal the one passed in.
    EXPECT_EQ(image->Description(), c.description);
  }
  // No case may log an error.
  EXPECT_TRUE(log_.Errors().empty());
}

TEST_F(ImageTest, SamplersForEveryAddressMode) {
  // Walks the first three AddressMode values, setting all three axes to the same mode.
  for (uint8_t mode = 0; mode < 3; ++mode) {
    SamplerConfig config;
    config.addressU = config.addressV = config.addressW = static_cast<SamplerConfig::AddressMode>(mode);
    auto sampler = VulkanSampler::Create(Device(), config);
    ASSERT_NE(sampler, nullptr);
    // The sampler keeps the config it was created from.
    EXPECT_EQ(sampler->Config(), config);
  }
}

class LimitedImageTest : public VulkanFixture {
 protected:
  LimitedImageTest() { openOnSetUp_ = false; }
};

TEST_F(LimitedImageTest, SizeOverTheAllocationLimitFailsBeforeVulkanIsAsked) {
  ASSERT_NE(CreateInstance(), nullptr);
  // Lowers the allocation limit on the physical device record to 1,048,576 bytes before the device
  // is opened from it.
  Instance().MutablePhysicalDevices().front().maintenance3.maxMemoryAllocationSize = 1048576;
  ASSERT_NE(OpenDevice(), nullptr);
  // Drops the lines from instance creation and opening, so the check below sees only what image
  // creation logs.
  log_.Clear();
  // 1024 × 1024 × 4 = 4,194,304 bytes exceeds 1,048,576, so Create fails with this single error.
  EXPECT_EQ(VulkanImage::Create(Device(), Describe(VK_FORMAT_R8G8B8A8_UNORM, 1024, 1024)), nullptr);
  EXPECT_EQ(log_.LevelledLines(),
            std::vector<std::string>{"ERRR: Cannot create images at size 4194304. Maximum supported size is 1048576."});
  // 512 × 512 × 4 = 1,048,576 bytes equals the limit and is accepted, so the limit is inclusive.
  EXPECT_NE(VulkanImage::Create(Device(), Describe(VK_FORMAT_R8G8B8A8_UNORM, 512, 512)), nullptr);
}

}  // namespace
}  // namespace vorn
