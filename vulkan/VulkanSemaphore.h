// A binary semaphore; only a semaphore this object created is destroyed by it.
#pragma once

#include <memory>

#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;

class VulkanSemaphore {
 public:
  static std::unique_ptr<VulkanSemaphore> Create(const VulkanDevice& device);
  // Takes over a semaphore made elsewhere (an exportable one); destroys it when `created`.
  static std::unique_ptr<VulkanSemaphore> Wrap(const VulkanDevice& device, vk::Semaphore handle, bool created);
  ~VulkanSemaphore();
  VulkanSemaphore(const VulkanSemaphore&) = delete;
  VulkanSemaphore& operator=(const VulkanSemaphore&) = delete;

  vk::Semaphore Handle() const { return handle_; }

 private:
  VulkanSemaphore(const VulkanDevice& device, vk::Semaphore handle, bool created)
      : device_(device), handle_(handle), created_(created) {}
  const VulkanDevice& device_;
  vk::Semaphore handle_;
  bool created_;
};

}  // namespace vorn
