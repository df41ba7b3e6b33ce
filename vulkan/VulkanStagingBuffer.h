// A host-visible buffer for transfers in both directions; never smaller than the non-coherent atom.
#pragma once

#include <memory>

#include "vulkan/VulkanBuffer.h"

namespace vorn {

class VulkanStagingBuffer : public VulkanBuffer {
 public:
  // Null after one error line.
  static std::unique_ptr<VulkanStagingBuffer> Create(const VulkanDevice& device, uint64_t size);

 private:
  using VulkanBuffer::VulkanBuffer;
};

}  // namespace vorn
