// Stands between the engine and the driver for the calls a test makes fail or watches. The engine reaches
// every Vulkan function through Vulkan-Hpp's default dispatcher; the seam swaps a few of its entries for
// its own and puts them back when destroyed. One seam at a time, made after the instance.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vulkan/VulkanHpp.h"

namespace vorn::test {

class VulkanCallSeam {
 public:
  // An image barrier that hands an image to or takes it from another API (the external queue family).
  struct ExternalBarrier {
    VkImage image = VK_NULL_HANDLE;
    VkImageLayout oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImageLayout newLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    bool release = false;  // to the external family; else from it
  };

  VulkanCallSeam();
  ~VulkanCallSeam();
  VulkanCallSeam(const VulkanCallSeam&) = delete;
  VulkanCallSeam& operator=(const VulkanCallSeam&) = delete;

  // Asked before each submission reaches the driver: true fails it with VK_ERROR_OUT_OF_HOST_MEMORY,
  // as a driver may, without running or signalling anything.
  std::function<bool(const VkSubmitInfo& batch, VkFence fence)> failSubmit;
  // When set, waits on a binary semaphore that no successful submission has signalled since it was last
  // waited on are named in Violations() and their submission fails instead of waiting for ever. Only
  // submissions and presentations are seen, so a test that signals from OpenGL leaves this off.
  bool refereeSemaphores = false;
  // Asked before each image acquisition: a result other than VK_SUCCESS is returned at once, nothing
  // acquired.
  std::function<VkResult()> acquireResult;
  // The next this many fence waits that have a time limit report VK_TIMEOUT at once.
  int timeOutLimitedFenceWaits = 0;

  std::vector<std::string> Violations() const;
  std::vector<ExternalBarrier> ExternalBarriers() const;
  // The time limits image acquisitions were made with, in order.
  std::vector<uint64_t> AcquireTimeouts() const;
  int FailedSubmissions() const;

 private:
  static VKAPI_ATTR VkResult VKAPI_CALL Submit(VkQueue queue, uint32_t count, const VkSubmitInfo* batches,
                                               VkFence fence);
  static VKAPI_ATTR VkResult VKAPI_CALL Present(VkQueue queue, const VkPresentInfoKHR* info);
  static VKAPI_ATTR void VKAPI_CALL Barrier(VkCommandBuffer commands, VkPipelineStageFlags srcStages,
                                            VkPipelineStageFlags dstStages, VkDependencyFlags dependencies,
                                            uint32_t memoryCount, const VkMemoryBarrier* memory, uint32_t bufferCount,
                                            const VkBufferMemoryBarrier* buffers, uint32_t imageCount,
                                            const VkImageMemoryBarrier* images);
  static VKAPI_ATTR VkResult VKAPI_CALL Acquire(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout,
                                                VkSemaphore semaphore, VkFence fence, uint32_t* index);
  static VKAPI_ATTR VkResult VKAPI_CALL WaitForFences(VkDevice device, uint32_t count, const VkFence* fences,
                                                      VkBool32 all, uint64_t timeout);

  PFN_vkQueueSubmit submit_ = nullptr;
  PFN_vkQueuePresentKHR present_ = nullptr;
  PFN_vkCmdPipelineBarrier barrier_ = nullptr;
  PFN_vkAcquireNextImageKHR acquire_ = nullptr;
  PFN_vkWaitForFences waitForFences_ = nullptr;

  mutable std::mutex mutex_;
  std::vector<VkSemaphore> signalled_;
  std::vector<std::string> violations_;
  std::vector<ExternalBarrier> externalBarriers_;
  std::vector<uint64_t> acquireTimeouts_;
  int failedSubmissions_ = 0;
};

}  // namespace vorn::test
