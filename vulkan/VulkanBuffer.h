// A buffer with memory from the device's allocator; the base of the three buffer kinds.
#pragma once

#include <cstdint>

#include "vulkan/MemoryAllocation.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;

class VulkanBuffer {
 public:
  virtual ~VulkanBuffer();
  VulkanBuffer(const VulkanBuffer&) = delete;
  VulkanBuffer& operator=(const VulkanBuffer&) = delete;

  const VulkanDevice& Device() const { return device_; }
  uint64_t Size() const { return size_; }
  vk::Buffer Handle() const { return buffer_; }
  vk::DeviceMemory Memory() const { return allocation_.memory; }
  vk::DeviceSize MemoryOffset() const { return allocation_.offset; }
  const MemoryAllocation& Allocation() const { return allocation_; }
  // Host address of the buffer's first byte; null for memory the host cannot see.
  void* Mapped() const { return allocation_.mapped; }
  // Makes host writes in [offset, offset + size) visible to the device (no-op on coherent memory).
  bool Flush(vk::DeviceSize offset, vk::DeviceSize size);
  // Makes device writes visible to the host before reading through Mapped().
  bool Invalidate(vk::DeviceSize offset, vk::DeviceSize size);

 protected:
  struct Settings {
    const char* sizeMessage;     // "Cannot allocate <kind> at size "
    const char* failureMessage;  // "... error: "
    vk::BufferUsageFlags usage;
    bool concurrentGraphicsCompute = false;
    bool hostVisible = false;
  };
  // Refuses sizes over the device limit (checking `checkedSize`, reporting `requestedSize`), then
  // creates the buffer and its memory. False after one error line.
  bool Initialise(const Settings& settings, uint64_t checkedSize, uint64_t requestedSize);
  explicit VulkanBuffer(const VulkanDevice& device) : device_(device) {}

 private:
  const VulkanDevice& device_;
  uint64_t size_ = 0;
  vk::Buffer buffer_;
  MemoryAllocation allocation_;
};

}  // namespace vorn
