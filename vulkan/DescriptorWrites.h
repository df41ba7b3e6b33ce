// Writing one descriptor into a descriptor set, at once.
#pragma once

#include <cstdint>

#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;

namespace DescriptorWrites {

void WriteBuffer(const VulkanDevice& device, vk::DescriptorSet set, uint32_t binding, vk::DescriptorType type,
                 vk::Buffer buffer, vk::DeviceSize offset, vk::DeviceSize range);
// A combined image sampler in shader-read-only layout.
void WriteImageSampler(const VulkanDevice& device, vk::DescriptorSet set, uint32_t binding, vk::ImageView view,
                       vk::Sampler sampler);

}  // namespace DescriptorWrites
}  // namespace vorn
