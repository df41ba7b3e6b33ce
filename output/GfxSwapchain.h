// What a display output needs of a swapchain; the Vulkan one is the real thing, tests fake it.
#pragma once

#include <cstdint>

namespace vorn {

class VulkanImage;
class VulkanSemaphore;

enum class SwapchainAcquire : uint8_t {
  Acquired,
  // No image came free within the time limit: try again next frame with the same swapchain.
  NotYet,
  // None will come from this swapchain (out of date, lost, or nothing for a long time): build a new one.
  Lost,
};

class GfxSwapchain {
 public:
  virtual ~GfxSwapchain() = default;
  // The next image and the semaphore the frame's rendering signals; never waits without a limit.
  virtual SwapchainAcquire Acquire(VulkanImage*& image, VulkanSemaphore*& renderDone) = 0;
  // True only on full success.
  virtual bool Present() = 0;
  virtual uint32_t PresentFamily() const = 0;
};

}  // namespace vorn
