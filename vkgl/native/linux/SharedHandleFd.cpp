// Opaque file descriptors: vkGetMemoryFdKHR / vkGetSemaphoreFdKHR and glImportMemoryFdEXT /
// glImportSemaphoreFdEXT.
#include <GL/glew.h>
#include <unistd.h>

#include "vkgl/GLErrors.h"
#include "vkgl/SharedHandle.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

// A negative value means no descriptor is held, so nothing is closed; resetting to -1 afterwards
// makes a repeated call do nothing.
void SharedHandle::Close() {
  if (value_ >= 0) close(static_cast<int>(value_));
  value_ = -1;
}

namespace SharedHandles {

// On failure the Vulkan result's name goes into `error` and the function returns before touching
// `handle`, so the handle keeps whatever it held before.
bool ExportMemory(const VulkanDevice& device, vk::DeviceMemory memory, SharedHandle& handle, std::string& error) {
  const vk::MemoryGetFdInfoKHR info(memory, vk::ExternalMemoryHandleTypeFlagBits::eOpaqueFd);
  int fd = -1;
  const vk::Result result = device.Handle().getMemoryFdKHR(&info, &fd);
  if (result != vk::Result::eSuccess) {
    error = vk::to_string(result);
    return false;
  }
  // The descriptor reaches the handle only after the export succeeded.
  handle.Adopt(fd);
  return true;
}

bool ExportSemaphore(const VulkanDevice& device, vk::Semaphore semaphore, SharedHandle& handle, std::string& error) {
  const vk::SemaphoreGetFdInfoKHR info(semaphore, vk::ExternalSemaphoreHandleTypeFlagBits::eOpaqueFd);
  int fd = -1;
  const vk::Result result = device.Handle().getSemaphoreFdKHR(&info, &fd);
  if (result != vk::Result::eSuccess) {
    error = vk::to_string(result);
    return false;
  }
  handle.Adopt(fd);
  return true;
}

// Fails without calling GL when the handle holds no descriptor or the import entry point was not
// loaded.
bool ImportMemory(uint32_t memoryObject, uint64_t size, SharedHandle& handle) {
  if (!handle.IsValid() || glImportMemoryFdEXT == nullptr) return false;
  // Pending GL errors are drained first so that the check after the import is judged on this call
  // alone.
  GLErrors::Drain();
  glImportMemoryFdEXT(memoryObject, size, GL_HANDLE_TYPE_OPAQUE_FD_EXT, static_cast<GLint>(handle.Value()));
  if (GLErrors::Failed()) return false;
  // A successful import gives the descriptor to the GL implementation, so the handle lets go of it
  // instead of closing it; on failure the handle still owns it.
  handle.Release();
  return true;
}

// Same order as ImportMemory: validity check, drain, import, and release only on success.
bool ImportSemaphore(uint32_t semaphore, SharedHandle& handle) {
  if (!handle.IsValid() || glImportSemaphoreFdEXT == nullptr) return false;
  GLErrors::Drain();
  glImportSemaphoreFdEXT(semaphore, GL_HANDLE_TYPE_OPAQUE_FD_EXT, static_cast<GLint>(handle.Value()));
  if (GLErrors::Failed()) return false;
  handle.Release();
  return true;
}

}  // namespace SharedHandles
}  // namespace vorn
