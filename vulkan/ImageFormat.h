// Rules about image formats: names, compression, depth aspects and memory sizes.
#pragma once

#include <cstdint>
#include <string>

#include "vulkan/ImageDescription.h"
#include "vulkan/VulkanHpp.h"

namespace vorn::ImageFormat {

// The Vulkan-Hpp name ("R8G8B8A8Unorm", "Bc1RgbUnormBlock", "Undefined").
std::string Name(uint32_t format);
// Block-compressed, PVRTC, ASTC HDR and packed or planar YCbCr formats. Warns for undefined.
bool UsesTextureCompression(uint32_t format);
// D16, D32, D16S8, D24S8 and D32S8; X8_D24 and S8 count as colour formats.
bool IsDepth(uint32_t format);
vk::ImageAspectFlags Aspect(uint32_t format);
// Bytes the description's texels take. Warns and answers 0 for undefined; saturates at UINT64_MAX
// instead of overflowing, so an impossible description fails every size limit.
uint64_t MemorySize(const ImageDescription& description);

}  // namespace vorn::ImageFormat
