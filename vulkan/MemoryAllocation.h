// One range of device memory handed out by the memory allocator.
#pragma once

#include <cstdint>

#include "vulkan/VulkanHpp.h"

namespace vorn {

class MemoryBlock;

struct MemoryAllocation {
  vk::DeviceMemory memory;
  vk::DeviceSize offset = 0;  // of the range inside `memory`
  vk::DeviceSize size = 0;
  uint32_t memoryType = 0;
  void* mapped = nullptr;  // start of the range when the memory is host-visible
  bool dedicated = false;
  bool hostCoherent = false;
  MemoryBlock* block = nullptr;  // the allocator's block; null for a dedicated allocation

  explicit operator bool() const { return bool(memory); }
};

}  // namespace vorn
