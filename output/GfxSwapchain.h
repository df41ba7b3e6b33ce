// What a display output needs of a swapchain; the Vulkan one is the real thing, tests fake it.
#pragma once

#include <cstdint>

namespace vorn {

class VulkanImage;
class VulkanSemaphore;

class GfxSwapchain {
 public:
  virtual ~GfxSwapchain() = default;
  // The next image and the semaphore the frame's rendering signals; false when none could be had.
  virtual bool Acquire(VulkanImage*& image, VulkanSemaphore*& renderDone) = 0;
  // True only on full success.
  virtual bool Present() = 0;
  virtual uint32_t PresentFamily() const = 0;
};

}  // namespace vorn
