// A descriptor pool for at most 128 sets, sized by one count per descriptor type.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;

class VulkanDescriptorPool {
 public:
  static constexpr uint32_t kMaxSets = 128;
  // One count per type from sampler (0) to input attachment (10).
  using Counts = std::array<uint32_t, 11>;

  // Null after one error line.
  static std::unique_ptr<VulkanDescriptorPool> Create(const VulkanDevice& device, const Counts& counts);
  // The pool sizes for the non-zero counts, in descriptor-type order.
  static std::vector<vk::DescriptorPoolSize> PoolSizes(const Counts& counts);
  ~VulkanDescriptorPool();
  VulkanDescriptorPool(const VulkanDescriptorPool&) = delete;
  VulkanDescriptorPool& operator=(const VulkanDescriptorPool&) = delete;

  vk::DescriptorPool Handle() const { return handle_; }

 private:
  VulkanDescriptorPool(const VulkanDevice& device, vk::DescriptorPool handle) : device_(device), handle_(handle) {}
  const VulkanDevice& device_;
  vk::DescriptorPool handle_;
};

}  // namespace vorn
