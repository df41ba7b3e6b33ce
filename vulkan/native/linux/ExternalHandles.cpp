// Linux shares memory and semaphores as opaque file descriptors.
#include "vulkan/ExternalHandles.h"

namespace vorn::ExternalHandles {

// Answers, for Linux, which extensions and handle types the sharing code uses: the opaque
// file-descriptor variants, with "fd" as the word for such a handle.
const char* MemoryExtension() { return VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME; }
const char* SemaphoreExtension() { return VK_KHR_EXTERNAL_SEMAPHORE_FD_EXTENSION_NAME; }
const char* FenceExtension() { return VK_KHR_EXTERNAL_FENCE_FD_EXTENSION_NAME; }

// The same type ExportFd requests when it exports memory.
vk::ExternalMemoryHandleTypeFlagBits MemoryHandleType() { return vk::ExternalMemoryHandleTypeFlagBits::eOpaqueFd; }

vk::ExternalSemaphoreHandleTypeFlagBits SemaphoreHandleType() {
  return vk::ExternalSemaphoreHandleTypeFlagBits::eOpaqueFd;
}

const char* HandleWord() { return "fd"; }

}  // namespace vorn::ExternalHandles
