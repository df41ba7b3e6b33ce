// Images and semaphores whose memory or payload another API (OpenGL) can import.
#pragma once

#include <memory>

#include "vulkan/ImageDescription.h"

namespace vorn {

class VulkanDevice;
class VulkanImage;
class VulkanSemaphore;

namespace VulkanExportable {

// An image with a memory allocation of its own that can be exported as an opaque platform handle.
// Null after one error line.
std::unique_ptr<VulkanImage> CreateImage(const VulkanDevice& device, const ImageDescription& description);
// A binary semaphore that can be exported the same way. Null after one error line.
std::unique_ptr<VulkanSemaphore> CreateSemaphore(const VulkanDevice& device);

}  // namespace VulkanExportable
}  // namespace vorn
