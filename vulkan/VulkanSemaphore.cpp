// Binary semaphore creation.
#include "vulkan/VulkanSemaphore.h"

#include "platform/Log.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

std::unique_ptr<VulkanSemaphore> VulkanSemaphore::Create(const VulkanDevice& device) {
  // A default create info gives a binary semaphore.
  const vk::SemaphoreCreateInfo info;
  vk::Semaphore handle;
  const vk::Result result = device.Handle().createSemaphore(&info, nullptr, &handle);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed creating semaphore, error: " << vk::to_string(result));
    return nullptr;
  }
  // `created` is true, so the destructor destroys this handle.
  return Wrap(device, handle, true);
}

std::unique_ptr<VulkanSemaphore> VulkanSemaphore::Wrap(const VulkanDevice& device, vk::Semaphore handle, bool created) {
  return std::unique_ptr<VulkanSemaphore>(new VulkanSemaphore(device, handle, created));
}

VulkanSemaphore::~VulkanSemaphore() {
  // A wrapped handle with `created` false is left for whoever made it to destroy.
  if (created_) device_.Handle().destroySemaphore(handle_);
}

}  // namespace vorn
