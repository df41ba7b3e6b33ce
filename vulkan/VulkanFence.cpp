// Fence creation and host waits.
#include "vulkan/VulkanFence.h"

#include <cstdint>

#include "platform/Log.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

std::unique_ptr<VulkanFence> VulkanFence::Create(const VulkanDevice& device) {
  // Empty flags leave out eSignaled, so the first wait blocks until a submission signals the
  // fence.
  const vk::FenceCreateFlags flags;
  const vk::FenceCreateInfo info(flags);
  vk::Fence handle;
  const vk::Result result = device.Handle().createFence(&info, nullptr, &handle);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed creating fence with creation flags " << vk::to_string(flags)
                                                            << ", error: " << vk::to_string(result));
    return nullptr;
  }
  // created_ is true, so the destructor destroys this handle.
  return std::unique_ptr<VulkanFence>(new VulkanFence(device, handle, true));
}

VulkanFence::~VulkanFence() {
  if (created_) device_.Handle().destroyFence(handle_);
}

bool VulkanFence::Wait() {
  // UINT64_MAX is the no-timeout value; with a single fence, waiting for all or any behaves the
  // same.
  const vk::Result result = device_.Handle().waitForFences(1, &handle_, VK_TRUE, UINT64_MAX);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed waiting for fence with no timeout, error: " << vk::to_string(result));
    return false;
  }
  return true;
}

vk::Result VulkanFence::WaitFor(uint64_t timeoutNs) {
  const vk::Result result = device_.Handle().waitForFences(1, &handle_, VK_TRUE, timeoutNs);
  // eTimeout is an expected outcome and is not logged; a timeout of 0 only tests the fence's
  // current state.
  if (result != vk::Result::eSuccess && result != vk::Result::eTimeout)
    VORN_ERROR("Failed waiting for fence, error: " << vk::to_string(result));
  return result;
}

bool VulkanFence::Reset() {
  // A signalled fence stays signalled until reset, so it must be reset before it is used in
  // another submission.
  const vk::Result result = device_.Handle().resetFences(1, &handle_);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed resetting fence, error: " << vk::to_string(result));
    return false;
  }
  return true;
}

}  // namespace vorn
