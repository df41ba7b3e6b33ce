// Format rules. Texel and block sizes come from the format compatibility classes (Vulkan-Hpp's traits).
#include "vulkan/ImageFormat.h"

#include <vulkan/vulkan_format_traits.hpp>

#include "platform/Log.h"

namespace vorn::ImageFormat {

namespace {

// Inclusive on both ends and compares raw enum values, so it relies on each named range being
// contiguous in the Vulkan format enum.
bool InRange(uint32_t value, VkFormat first, VkFormat last) {
  return value >= static_cast<uint32_t>(first) && value <= static_cast<uint32_t>(last);
}

// Padded single-plane YCbCr formats are plain texel formats.
bool IsPaddedSinglePlane(uint32_t format) {
  // These six sit inside the YCbCr range tested by UsesTextureCompression, which uses this to
  // treat them as uncompressed.
  switch (static_cast<VkFormat>(format)) {
    case VK_FORMAT_R10X6_UNORM_PACK16:
    case VK_FORMAT_R10X6G10X6_UNORM_2PACK16:
    case VK_FORMAT_R10X6G10X6B10X6A10X6_UNORM_4PACK16:
    case VK_FORMAT_R12X4_UNORM_PACK16:
    case VK_FORMAT_R12X4G12X4_UNORM_2PACK16:
    case VK_FORMAT_R12X4G12X4B12X4A12X4_UNORM_4PACK16: return true;
    default: return false;
  }
}

// Both formats store two texels in four bytes, which MemorySize counts as two bytes per texel.
bool IsPacked422(uint32_t format) {
  return format == VK_FORMAT_G8B8G8R8_422_UNORM || format == VK_FORMAT_B8G8R8G8_422_UNORM;
}

// a * b, or UINT64_MAX when it does not fit.
uint64_t Multiply(uint64_t a, uint64_t b) {
  uint64_t product;
  // Once a factor saturates, later products stay at UINT64_MAX, because every later factor is at
  // least 1 and any overflow saturates again.
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// Keeps zero sizes from yielding a zero byte count.
uint64_t AtLeastOne(uint32_t value) { return value == 0 ? 1 : value; }

}  // namespace

std::string Name(uint32_t format) { return vk::to_string(static_cast<vk::Format>(format)); }

bool UsesTextureCompression(uint32_t format) {
  if (format == VK_FORMAT_UNDEFINED) {
    VORN_WARN("vorn::ImageFormat::UsesTextureCompression"
              << ": "
              << "Undefined image format used, returning asif uncompressed.");
    return false;
  }
  // The core block-compressed range runs from BC1 through the last ASTC LDR format, covering BC,
  // ETC2, EAC and ASTC.
  if (InRange(format, VK_FORMAT_BC1_RGB_UNORM_BLOCK, VK_FORMAT_ASTC_12x12_SRGB_BLOCK)) return true;
  if (InRange(format, VK_FORMAT_PVRTC1_2BPP_UNORM_BLOCK_IMG, VK_FORMAT_PVRTC2_4BPP_SRGB_BLOCK_IMG)) return true;
  if (InRange(format, VK_FORMAT_ASTC_4x4_SFLOAT_BLOCK, VK_FORMAT_ASTC_12x12_SFLOAT_BLOCK)) return true;
  // Packed 4:2:2 and multi-planar YCbCr formats count as compressed, while the padded single-plane
  // formats in the same span do not.
  if (InRange(format, VK_FORMAT_G8B8G8R8_422_UNORM, VK_FORMAT_G16_B16_R16_3PLANE_444_UNORM))
    return !IsPaddedSinglePlane(format);
  // These 4:4:4 two-plane formats lie outside the range above, so they need their own test.
  if (InRange(format, VK_FORMAT_G8_B8R8_2PLANE_444_UNORM, VK_FORMAT_G16_B16R16_2PLANE_444_UNORM)) return true;
  return false;
}

bool IsDepth(uint32_t format) {
  switch (static_cast<VkFormat>(format)) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_D16_UNORM_S8_UINT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT: return true;
    default: return false;
  }
}

// D16 and D32 have depth only; every other format IsDepth accepts carries stencil as well, and all
// remaining formats get the colour aspect.
vk::ImageAspectFlags Aspect(uint32_t format) {
  using A = vk::ImageAspectFlagBits;
  if (format == VK_FORMAT_D16_UNORM || format == VK_FORMAT_D32_SFLOAT) return A::eDepth;
  if (IsDepth(format)) return A::eDepth | A::eStencil;
  return A::eColor;
}

// Example for a block format: BC1, 4x4 texels in 8 bytes, at 10x10 with one layer needs 3x3
// blocks, so 9 x 8 = 72 bytes.
uint64_t MemorySize(const ImageDescription& description) {
  const uint32_t format = description.format;
  if (format == VK_FORMAT_UNDEFINED) {
    VORN_WARN("Cannot calculate memory size for undefined image format");
    return 0;
  }
  const vk::Format vkFormat = static_cast<vk::Format>(format);
  const uint64_t width = AtLeastOne(description.width), height = AtLeastOne(description.height);
  const uint64_t layers = AtLeastOne(description.arrayLayers);
  // Example: 640x480 with one layer gives 640 x 480 x 2 = 614400 bytes; depth is not counted here.
  if (IsPacked422(format)) return Multiply(Multiply(Multiply(width, height), layers), 2);
  const std::array<uint8_t, 3> extent = vk::blockExtent(vkFormat);
  const uint64_t blockBytes = vk::blockSize(vkFormat);
  // Only the block width and height are used; block formats ignore the description's depth.
  if (extent[0] > 1 || extent[1] > 1) {
    const uint64_t blocksWide = (width + extent[0] - 1) / extent[0];
    const uint64_t blocksHigh = (height + extent[1] - 1) / extent[1];
    return Multiply(Multiply(Multiply(blocksWide, blocksHigh), layers), blockBytes);
  }
  // Example: R8G8B8A8 at 640x480 with depth 0 and no layers counts as 640 x 480 x 1 x 1 x 4 =
  // 1228800 bytes.
  const uint64_t depth = AtLeastOne(description.depth);
  return Multiply(Multiply(Multiply(Multiply(width, height), depth), layers), blockBytes);
}

}  // namespace vorn::ImageFormat
