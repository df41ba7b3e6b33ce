// Command buffer allocation and recording brackets.
#include "vulkan/VulkanCommandBuffer.h"

#include "platform/Log.h"
#include "vulkan/VulkanCommandPool.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

// Allocates exactly one primary command buffer from the pool. It returns null after one error line
// when the device refuses.
std::unique_ptr<VulkanCommandBuffer> VulkanCommandBuffer::Allocate(VulkanCommandPool& pool) {
  const vk::CommandBufferAllocateInfo info(pool.Handle(), vk::CommandBufferLevel::ePrimary, 1);
  vk::CommandBuffer handle;
  const vk::Result result = pool.Device().Handle().allocateCommandBuffers(&info, &handle);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed creating command buffer, error: " << vk::to_string(result));
    return nullptr;
  }
  return std::unique_ptr<VulkanCommandBuffer>(new VulkanCommandBuffer(pool, handle));
}

// The handle goes back to the pool it came from, so the pool must still exist when this object is
// destroyed.
VulkanCommandBuffer::~VulkanCommandBuffer() { pool_.Device().Handle().freeCommandBuffers(pool_.Handle(), 1, &handle_); }

// Recording must be opened here before commands are written, and closed with End. Each returns
// false after logging instead of throwing.
bool VulkanCommandBuffer::Begin(vk::CommandBufferUsageFlags usage) {
  const vk::CommandBufferBeginInfo info(usage);
  // The pointer form of begin returns the result code, which is checked here.
  const vk::Result result = handle_.begin(&info);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed beginning command buffer recording, error: " << vk::to_string(result));
    return false;
  }
  return true;
}

bool VulkanCommandBuffer::End() {
  // End is meaningful only after a successful Begin; a failure leaves the buffer unusable for
  // submission.
  const vk::Result result = handle_.end();
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed ending command buffer recording, error: " << vk::to_string(result));
    return false;
  }
  return true;
}

}  // namespace vorn
