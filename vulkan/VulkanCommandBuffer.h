// One primary command buffer from a pool; freed back to the pool when destroyed.
#pragma once

#include <memory>

#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanCommandPool;

class VulkanCommandBuffer {
 public:
  // The pool is not locked here: callers that share it hold its lock.
  static std::unique_ptr<VulkanCommandBuffer> Allocate(VulkanCommandPool& pool);
  ~VulkanCommandBuffer();
  VulkanCommandBuffer(const VulkanCommandBuffer&) = delete;
  VulkanCommandBuffer& operator=(const VulkanCommandBuffer&) = delete;

  bool Begin(vk::CommandBufferUsageFlags usage);
  bool End();
  vk::CommandBuffer Handle() const { return handle_; }
  VulkanCommandPool& Pool() const { return pool_; }

 private:
  VulkanCommandBuffer(VulkanCommandPool& pool, vk::CommandBuffer handle) : pool_(pool), handle_(handle) {}
  VulkanCommandPool& pool_;
  vk::CommandBuffer handle_;
};

}  // namespace vorn
