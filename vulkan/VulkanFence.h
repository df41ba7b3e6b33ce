// A fence that the host waits on; only a fence this object created is destroyed by it.
#pragma once

#include <memory>

#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;

class VulkanFence {
 public:
  // Unsignalled.
  static std::unique_ptr<VulkanFence> Create(const VulkanDevice& device);
  ~VulkanFence();
  VulkanFence(const VulkanFence&) = delete;
  VulkanFence& operator=(const VulkanFence&) = delete;

  // Waits without a time limit.
  bool Wait();
  // Waits at most this long: eSuccess, eTimeout, or the error, which is logged.
  vk::Result WaitFor(uint64_t timeoutNs);
  bool Reset();
  vk::Fence Handle() const { return handle_; }

 private:
  VulkanFence(const VulkanDevice& device, vk::Fence handle, bool created)
      : device_(device), handle_(handle), created_(created) {}
  const VulkanDevice& device_;
  vk::Fence handle_;
  bool created_;
};

}  // namespace vorn
