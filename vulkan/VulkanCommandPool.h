// A command pool for one queue family, with a lock for callers that share it between threads.
#pragma once

#include <memory>

#include "threading/RecursiveLock.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;
class VulkanQueue;

class VulkanCommandPool {
 public:
  // Always transient; `resettable` also lets command buffers be reset one by one.
  static std::unique_ptr<VulkanCommandPool> Create(const VulkanDevice& device, const VulkanQueue& queue,
                                                   bool resettable);
  ~VulkanCommandPool();
  VulkanCommandPool(const VulkanCommandPool&) = delete;
  VulkanCommandPool& operator=(const VulkanCommandPool&) = delete;

  RecursiveLock& Lock() { return lock_; }
  const VulkanDevice& Device() const { return device_; }
  vk::CommandPool Handle() const { return handle_; }

 private:
  VulkanCommandPool(const VulkanDevice& device, vk::CommandPool handle) : device_(device), handle_(handle) {}
  RecursiveLock lock_;
  const VulkanDevice& device_;
  vk::CommandPool handle_;
};

}  // namespace vorn
