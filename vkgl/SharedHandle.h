// Handing exported Vulkan memory and semaphore payloads to OpenGL through this platform's handles
// (opaque file descriptors on Linux). Implemented in native/<platform>/.
#pragma once

#include <cstdint>
#include <string>

#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;

// One exported handle. Owned (and closed on destruction) until an import succeeds: from then on
// OpenGL owns it, and closing it here would close a descriptor OpenGL still uses or has reused.
class SharedHandle {
 public:
  SharedHandle() = default;
  ~SharedHandle() { Close(); }
  SharedHandle(const SharedHandle&) = delete;
  SharedHandle& operator=(const SharedHandle&) = delete;

  bool IsValid() const { return value_ >= 0; }
  int64_t Value() const { return value_; }
  // Closes the handle held so far and takes `value`.
  void Adopt(int64_t value) {
    Close();
    value_ = value;
  }
  // Gives up ownership: for the import that succeeded.
  int64_t Release() {
    const int64_t value = value_;
    value_ = -1;
    return value;
  }
  void Close();

 private:
  int64_t value_ = -1;
};

namespace SharedHandles {

// False when the driver refuses; `error` is then the Vulkan result's name ("ErrorOutOfHostMemory").
bool ExportMemory(const VulkanDevice& device, vk::DeviceMemory memory, SharedHandle& handle, std::string& error);
bool ExportSemaphore(const VulkanDevice& device, vk::Semaphore semaphore, SharedHandle& handle, std::string& error);
// Imports into an OpenGL memory object (or semaphore) with the context current. On success OpenGL owns
// the handle and `handle` is left empty; on an OpenGL error (warned, see GLErrors::Failed) it is still
// ours and closes with `handle`. Pending errors are drained first.
bool ImportMemory(uint32_t memoryObject, uint64_t size, SharedHandle& handle);
bool ImportSemaphore(uint32_t semaphore, SharedHandle& handle);

}  // namespace SharedHandles
}  // namespace vorn
