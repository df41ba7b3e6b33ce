// Getting file descriptors out of exportable memory and semaphores (Linux only).
#pragma once

#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;

namespace ExportFd {

// A new descriptor for the memory, owned by the caller (or by whoever imports it), or -1 after an
// error line.
int Memory(const VulkanDevice& device, vk::DeviceMemory memory);
int Semaphore(const VulkanDevice& device, vk::Semaphore semaphore);

}  // namespace ExportFd
}  // namespace vorn
