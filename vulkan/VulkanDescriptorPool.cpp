// Descriptor pool creation.
#include "vulkan/VulkanDescriptorPool.h"

#include "platform/Log.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

// The array index is the descriptor type's enum value, so counts {0, 4, 0, 0, 0, 0, 2, 0, 0, 0, 0}
// give two sizes: four combined image samplers (type 1) and two uniform buffers (type 6); zero
// counts are dropped.
std::vector<vk::DescriptorPoolSize> VulkanDescriptorPool::PoolSizes(const Counts& counts) {
  std::vector<vk::DescriptorPoolSize> sizes;
  for (uint32_t type = 0; type < counts.size(); ++type)
    if (counts[type] > 0) sizes.emplace_back(static_cast<vk::DescriptorType>(type), counts[type]);
  return sizes;
}

std::unique_ptr<VulkanDescriptorPool> VulkanDescriptorPool::Create(const VulkanDevice& device, const Counts& counts) {
  const std::vector<vk::DescriptorPoolSize> sizes = PoolSizes(counts);
  // Without the eFreeDescriptorSet flag, sets from this pool cannot be freed one by one; they only
  // return when the pool is reset or destroyed.
  const vk::DescriptorPoolCreateFlags flags;
  const vk::DescriptorPoolCreateInfo info(flags, kMaxSets, sizes);
  vk::DescriptorPool handle;
  const vk::Result result = device.Handle().createDescriptorPool(&info, nullptr, &handle);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed creating VulkanDescriptorPool with creation flags " << vk::to_string(flags)
                                                                           << ", error: " << vk::to_string(result));
    return nullptr;
  }
  return std::unique_ptr<VulkanDescriptorPool>(new VulkanDescriptorPool(device, handle));
}

VulkanDescriptorPool::~VulkanDescriptorPool() { device_.Handle().destroyDescriptorPool(handle_); }

}  // namespace vorn
