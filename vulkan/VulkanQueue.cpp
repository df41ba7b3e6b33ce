// Submission under the queue's lock.
#include "vulkan/VulkanQueue.h"

#include "platform/Log.h"
#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanSemaphore.h"

namespace vorn {

bool VulkanQueue::Submit(const vk::SubmitInfo& batch, VulkanFence* fence) {
  // The lock is held across the driver call, so threads that share this queue never submit at the
  // same time.
  ScopedLock lock(lock_);
  // When there is no fence, a null fence handle is passed.
  const vk::Result result = handle_.submit(1, &batch, fence ? fence->Handle() : vk::Fence());
  if (result != vk::Result::eSuccess)
    VORN_ERROR("vorn::VulkanQueue::Submit"
               << ": Submission failed. Error = " << vk::to_string(result));
  return result == vk::Result::eSuccess;
}

bool VulkanQueue::Submit(const SubmitDescription& description) {
  vk::SubmitInfo batch;
  batch.pNext = description.next;
  // These local handles must outlive the Submit call at the end, because `batch` points at them.
  vk::CommandBuffer commandBuffer = description.commandBuffer ? description.commandBuffer->Handle() : nullptr;
  if (commandBuffer) {
    batch.commandBufferCount = 1;
    batch.pCommandBuffers = &commandBuffer;
  }
  vk::Semaphore wait = description.waitSemaphore ? description.waitSemaphore->Handle() : nullptr;
  if (wait) {
    batch.waitSemaphoreCount = 1;
    batch.pWaitSemaphores = &wait;
    // The stage mask points into `description`, which lives until this call returns.
    batch.pWaitDstStageMask = &description.waitStages;
  }
  vk::Semaphore signal = description.signalSemaphore ? description.signalSemaphore->Handle() : nullptr;
  if (signal) {
    batch.signalSemaphoreCount = 1;
    batch.pSignalSemaphores = &signal;
  }
  return Submit(batch, description.fence);
}

}  // namespace vorn
