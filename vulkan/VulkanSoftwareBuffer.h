// A host-visible 1 MiB block that the buffer manager carves uniform, storage, index and vertex data from.
#pragma once

#include <memory>

#include "vulkan/VulkanBuffer.h"

namespace vorn {

class VulkanSoftwareBuffer : public VulkanBuffer {
 public:
  static constexpr uint64_t kSize = 1048576;
  // Null after one error line.
  static std::unique_ptr<VulkanSoftwareBuffer> Create(const VulkanDevice& device);

 private:
  using VulkanBuffer::VulkanBuffer;
};

}  // namespace vorn
