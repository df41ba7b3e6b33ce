// vkGetMemoryFdKHR and vkGetSemaphoreFdKHR through the instance's dispatch table.
#include "vulkan/native/linux/ExportFd.h"

#include "platform/Log.h"
#include "vulkan/VulkanDevice.h"

namespace vorn::ExportFd {

// Each function fills the KHR info struct with the opaque-fd handle type, calls the device's
// export entry point and returns the new descriptor. On any result other than success it logs the
// vk::Result and returns -1, so callers test one sentinel. The two functions differ only in the
// kind of object exported.
int Memory(const VulkanDevice& device, vk::DeviceMemory memory) {
  const vk::MemoryGetFdInfoKHR info(memory, vk::ExternalMemoryHandleTypeFlagBits::eOpaqueFd);
  int fd = -1;
  const vk::Result result = device.Handle().getMemoryFdKHR(&info, &fd);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed exporting memory fd, error: " << vk::to_string(result));
    return -1;
  }
  return fd;
}

int Semaphore(const VulkanDevice& device, vk::Semaphore semaphore) {
  const vk::SemaphoreGetFdInfoKHR info(semaphore, vk::ExternalSemaphoreHandleTypeFlagBits::eOpaqueFd);
  int fd = -1;
  const vk::Result result = device.Handle().getSemaphoreFdKHR(&info, &fd);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed exporting semaphore fd, error: " << vk::to_string(result));
    return -1;
  }
  return fd;
}

}  // namespace vorn::ExportFd
