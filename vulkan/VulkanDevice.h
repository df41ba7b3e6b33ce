// A logical device opened from one physical device: one queue per family and the memory allocator.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "vulkan/DeviceRequirements.h"
#include "vulkan/VulkanHpp.h"
#include "vulkan/VulkanMemoryAllocator.h"
#include "vulkan/VulkanPhysicalDevice.h"
#include "vulkan/VulkanQueue.h"

namespace vorn {

class VulkanDevice {
 public:
  // Logs the attempt; null after one error line when the device or its allocator cannot be made.
  static std::unique_ptr<VulkanDevice> Open(const VulkanPhysicalDevice& physical, DeviceRequirements requirements);
  // Everything made from the device must be gone and the device idle.
  ~VulkanDevice();
  VulkanDevice(const VulkanDevice&) = delete;
  VulkanDevice& operator=(const VulkanDevice&) = delete;

  const VulkanPhysicalDevice& Physical() const { return physical_; }
  vk::Device Handle() const { return handle_; }
  const vk::PhysicalDeviceFeatures& EnabledFeatures() const { return enabledFeatures_; }
  // The requirements as used: the extension lists hold exactly the enabled extensions.
  const DeviceRequirements& Requirements() const { return requirements_; }
  bool HasEnabledExtension(std::string_view name) const;

  // The queue of a family index; null for an index the device does not have.
  VulkanQueue* Queue(uint32_t familyIndex) const;
  size_t QueueCount() const { return queues_.size(); }
  VulkanMemoryAllocator& Allocator() const { return *allocator_; }
  // The largest single device memory allocation (maintenance-3).
  vk::DeviceSize MaxAllocationSize() const { return physical_.maintenance3.maxMemoryAllocationSize; }

  bool SupportsExternalMemory() const;
  bool SupportsExternalSemaphores() const;
  bool SupportsExternalFences() const;

  // Holds every queue lock (ascending family order) while the device drains.
  bool WaitIdle();

 private:
  VulkanDevice(const VulkanPhysicalDevice& physical, vk::Device handle);

  const VulkanPhysicalDevice& physical_;
  vk::PhysicalDeviceFeatures enabledFeatures_;
  DeviceRequirements requirements_;
  vk::Device handle_;
  std::vector<std::unique_ptr<VulkanQueue>> queues_;
  std::unique_ptr<VulkanMemoryAllocator> allocator_;
};

}  // namespace vorn
