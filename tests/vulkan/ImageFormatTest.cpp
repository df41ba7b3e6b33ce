// Format rules without a device: names, compression, depth aspects, memory sizes, description texts.
#include <gtest/gtest.h>

#include "tests/support/LogCapture.h"
#include "vulkan/ImageFormat.h"
#include "vulkan/SamplerConfig.h"
#include "vulkan/VulkanSampler.h"

namespace vorn {
namespace {

// Depth and layers default to 0, and the size cases below treat 0 as 1.
ImageDescription Describe(VkFormat format, uint32_t width, uint32_t height, uint32_t depth = 0, uint32_t layers = 0,
                          ImageDescription::Kind kind = ImageDescription::Image2D) {
  ImageDescription description;
  description.kind = kind;
  description.format = format;
  description.width = width;
  description.height = height;
  description.depth = depth;
  description.arrayLayers = layers;
  return description;
}

// Core formats up to the combined depth-stencil one count as plain, and the BC through ASTC block
// range counts as compressed. Among the extension formats, PVRTC, HDR ASTC and the 4:2:2 and
// planar YCbCr formats count as compressed, while the padded 10X6 and 12X4 formats and the A4
// packed ones count as plain.
TEST(ImageFormatTest, CompressionBoundaries) {
  struct Case {
    uint32_t format;
    bool compressed;
  } cases[] = {
      {VK_FORMAT_R8G8B8A8_UNORM, false},
      {VK_FORMAT_E5B9G9R9_UFLOAT_PACK32, false},  // 123
      {VK_FORMAT_D32_SFLOAT_S8_UINT, false},      // 130, the last plain core format
      {VK_FORMAT_BC1_RGB_UNORM_BLOCK, true},      // 131
      {VK_FORMAT_ASTC_12x12_SRGB_BLOCK, true},    // 184
      {VK_FORMAT_PVRTC1_2BPP_UNORM_BLOCK_IMG, true},
      {VK_FORMAT_ASTC_4x4_SFLOAT_BLOCK, true},
      {VK_FORMAT_G8B8G8R8_422_UNORM, true},
      {VK_FORMAT_G8_B8_R8_3PLANE_420_UNORM, true},
      {VK_FORMAT_R10X6_UNORM_PACK16, false},
      {VK_FORMAT_R12X4G12X4B12X4A12X4_UNORM_4PACK16, false},
      {VK_FORMAT_A4R4G4B4_UNORM_PACK16, false},
      {VK_FORMAT_A4B4G4R4_UNORM_PACK16, false},
  };
  // The format number is streamed on failure so the case can be named.
  for (const Case& c : cases) EXPECT_EQ(ImageFormat::UsesTextureCompression(c.format), c.compressed) << c.format;
}

// An undefined format is classed as uncompressed and sized 0, each with its own warning, and it
// still has a printable name.
TEST(ImageFormatTest, UndefinedFormatWarnsAndCountsAsPlain) {
  LogCapture log;
  EXPECT_FALSE(ImageFormat::UsesTextureCompression(VK_FORMAT_UNDEFINED));
  EXPECT_EQ(ImageFormat::MemorySize(Describe(VK_FORMAT_UNDEFINED, 4, 4)), 0u);
  // LevelledLines prefixes each message with its level, and the two warnings must appear in this
  // order with nothing else logged.
  EXPECT_EQ(log.LevelledLines(),
            (std::vector<std::string>{"WARN: vorn::ImageFormat::UsesTextureCompression: Undefined image format used, "
                                      "returning asif uncompressed.",
                                      "WARN: Cannot calculate memory size for undefined image format"}));
  EXPECT_EQ(ImageFormat::Name(VK_FORMAT_UNDEFINED), "Undefined");
}

// The cases expect D16, D32 and the three combined depth-stencil formats to count as depth, with
// the combined ones adding the stencil aspect. The rest, X8_D24 and S8 included, get the color
// aspect.
TEST(ImageFormatTest, DepthFormatsAndAspects) {
  using A = vk::ImageAspectFlagBits;
  struct Case {
    uint32_t format;
    bool depth;
    vk::ImageAspectFlags aspect;
  } cases[] = {
      {VK_FORMAT_D16_UNORM, true, A::eDepth},
      {VK_FORMAT_D32_SFLOAT, true, A::eDepth},
      {VK_FORMAT_D16_UNORM_S8_UINT, true, A::eDepth | A::eStencil},
      {VK_FORMAT_D24_UNORM_S8_UINT, true, A::eDepth | A::eStencil},
      {VK_FORMAT_D32_SFLOAT_S8_UINT, true, A::eDepth | A::eStencil},
      {VK_FORMAT_X8_D24_UNORM_PACK32, false, A::eColor},
      {VK_FORMAT_S8_UINT, false, A::eColor},
      {VK_FORMAT_R8G8B8A8_UNORM, false, A::eColor},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageFormat::IsDepth(c.format), c.depth) << c.format;
    EXPECT_EQ(ImageFormat::Aspect(c.format), c.aspect) << c.format;
  }
}

// Block formats round each side up to whole blocks: BC1 at 5×5 is 2×2 blocks of 8 bytes, giving
// 32; ASTC 12×12 at 13×1 is 2×1 blocks of 16, giving 32; PVRTC 2bpp at 9×4 is 2×1 blocks of 8,
// giving 16, and 4bpp is 3×1, giving 24. Plain formats multiply width, height, depth, layers and
// bytes per texel: 4×4×2×3×4 = 384.
TEST(ImageFormatTest, MemorySizes) {
  struct Case {
    ImageDescription description;
    uint64_t bytes;
  } cases[] = {
      {Describe(VK_FORMAT_BC1_RGB_UNORM_BLOCK, 5, 5), 32},        // 2x2 blocks of 8 bytes
      {Describe(VK_FORMAT_BC1_RGB_UNORM_BLOCK, 5, 5, 7, 3), 96},  // layers count, depth does not
      {Describe(VK_FORMAT_BC7_UNORM_BLOCK, 4, 4), 16},
      {Describe(VK_FORMAT_ASTC_12x12_UNORM_BLOCK, 13, 1), 32},
      {Describe(VK_FORMAT_PVRTC1_2BPP_UNORM_BLOCK_IMG, 9, 4), 16},  // 8x4 blocks
      {Describe(VK_FORMAT_PVRTC1_4BPP_UNORM_BLOCK_IMG, 9, 4), 24},  // 4x4 blocks
      {Describe(VK_FORMAT_R8G8B8A8_UNORM, 640, 480), 1228800},
      {Describe(VK_FORMAT_R8G8B8A8_UNORM, 640, 0), 2560},     // height 0 counts as 1
      {Describe(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, 2, 3), 384},  // depth and layers multiply
      {Describe(VK_FORMAT_D16_UNORM, 10, 10), 200},
      {Describe(VK_FORMAT_D32_SFLOAT, 10, 10), 400},
      {Describe(VK_FORMAT_D16_UNORM_S8_UINT, 10, 10), 300},
      {Describe(VK_FORMAT_D24_UNORM_S8_UINT, 10, 10), 400},
      {Describe(VK_FORMAT_D32_SFLOAT_S8_UINT, 10, 10), 500},
      {Describe(VK_FORMAT_G8B8G8R8_422_UNORM, 3, 2), 12},
      {Describe(VK_FORMAT_R32G32B32A32_SFLOAT, 65536, 65536, 65536, 65536), UINT64_MAX},  // saturates
      {Describe(VK_FORMAT_R8_UNORM, 4294967295u, 4294967295u), 18446744065119617025ull},
  };
  // In the last two cases, 65536⁴ texels of 16 bytes overflow 64 bits and give UINT64_MAX, while
  // (2³²−1)² one-byte texels still fit exactly.
  for (const Case& c : cases) EXPECT_EQ(ImageFormat::MemorySize(c.description), c.bytes) << c.description.Text();
}

// Text prints the kind, then width, height and depth as given, then the format name. The layer
// count is not shown, so the 2DArray with 4 layers still shows x0.
TEST(ImageFormatTest, DescriptionAndSamplerTexts) {
  EXPECT_EQ(Describe(VK_FORMAT_R8G8B8A8_UNORM, 640, 480).Text(), "2D:640x480x0@R8G8B8A8Unorm");
  EXPECT_EQ(Describe(VK_FORMAT_BC1_RGB_UNORM_BLOCK, 5, 0, 1, 0, ImageDescription::Image1D).Text(),
            "1D:5x0x1@Bc1RgbUnormBlock");
  EXPECT_EQ(Describe(VK_FORMAT_D24_UNORM_S8_UINT, 8, 8, 0, 4, ImageDescription::Image2DArray).Text(),
            "2DArray:8x8x0@D24UnormS8Uint");
  SamplerConfig config;
  config.mipmapMode = SamplerConfig::Nearest;
  // Sampler text lists the min, mag and mipmap filters, then the U, V and W address modes, then a
  // trailing 0. Only the mipmap filter differs from the defaults here.
  EXPECT_EQ(config.Text(), "Linear, Linear, Nearest, ClampToEdge, ClampToEdge, ClampToEdge, 0");
  // Assigning a whole new aggregate replaces every field, including the Nearest mipmap filter set
  // above.
  config = {SamplerConfig::Nearest, SamplerConfig::Linear,         SamplerConfig::Linear,
            SamplerConfig::Repeat,  SamplerConfig::RepeatMirrored, SamplerConfig::ClampToEdge};
  EXPECT_EQ(config.Text(), "Nearest, Linear, Linear, Repeat, RepeatMirrored, ClampToEdge, 0");
  // Parameters maps RepeatMirrored to mirrored repeat and sets a max LOD of 1000, a transparent
  // black border and anisotropy off.
  const vk::SamplerCreateInfo info = VulkanSampler::Parameters(config);
  EXPECT_EQ(info.minFilter, vk::Filter::eNearest);
  EXPECT_EQ(info.magFilter, vk::Filter::eLinear);
  EXPECT_EQ(info.mipmapMode, vk::SamplerMipmapMode::eLinear);
  EXPECT_EQ(info.addressModeV, vk::SamplerAddressMode::eMirroredRepeat);
  EXPECT_EQ(info.maxLod, 1000.0f);
  EXPECT_EQ(info.borderColor, vk::BorderColor::eFloatTransparentBlack);
  EXPECT_FALSE(info.anisotropyEnable);
}

}  // namespace
}  // namespace vorn
