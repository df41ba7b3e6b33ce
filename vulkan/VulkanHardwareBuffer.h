// A device-local buffer (vertices, indices, uniforms, storage) filled by transfers.
#pragma once

#include <memory>

#include "vulkan/VulkanBuffer.h"

namespace vorn {

class VulkanHardwareBuffer : public VulkanBuffer {
 public:
  // Adds transfer-destination use to `usage`. Null after one error line.
  static std::unique_ptr<VulkanHardwareBuffer> Create(const VulkanDevice& device, vk::BufferUsageFlags usage,
                                                      uint64_t size);

 private:
  using VulkanBuffer::VulkanBuffer;
};

}  // namespace vorn
