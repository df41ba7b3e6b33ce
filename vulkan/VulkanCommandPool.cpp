// Command pool creation and destruction.
#include "vulkan/VulkanCommandPool.h"

#include "platform/Log.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

std::unique_ptr<VulkanCommandPool> VulkanCommandPool::Create(const VulkanDevice& device, const VulkanQueue& queue,
                                                             bool resettable) {
  // Every pool is transient, hinting that its command buffers are short-lived; without
  // eResetCommandBuffer a buffer can only be reset by resetting the whole pool.
  vk::CommandPoolCreateFlags flags = vk::CommandPoolCreateFlagBits::eTransient;
  if (resettable) flags |= vk::CommandPoolCreateFlagBits::eResetCommandBuffer;
  // The family index ties the pool to one queue family, so its buffers may only be submitted to
  // queues of that family.
  const vk::CommandPoolCreateInfo info(flags, queue.FamilyIndex());
  vk::CommandPool handle;
  const vk::Result result = device.Handle().createCommandPool(&info, nullptr, &handle);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed creating VulkanCommandPool with creation flags " << vk::to_string(flags)
                                                                        << ", error: " << vk::to_string(result));
    return nullptr;
  }
  return std::unique_ptr<VulkanCommandPool>(new VulkanCommandPool(device, handle));
}

// Destroying the pool also frees any command buffers still allocated from it.
VulkanCommandPool::~VulkanCommandPool() { device_.Handle().destroyCommandPool(handle_); }

}  // namespace vorn
