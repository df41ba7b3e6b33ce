// Single-descriptor updates.
#include "vulkan/DescriptorWrites.h"

#include "vulkan/VulkanDevice.h"

namespace vorn::DescriptorWrites {

// Updates exactly one descriptor, array element 0 of `binding`, at once on the host, so the set
// must not be in use by pending GPU work when this runs.
void WriteBuffer(const VulkanDevice& device, vk::DescriptorSet set, uint32_t binding, vk::DescriptorType type,
                 vk::Buffer buffer, vk::DeviceSize offset, vk::DeviceSize range) {
  const vk::DescriptorBufferInfo info(buffer, offset, range);
  const vk::WriteDescriptorSet write(set, binding, 0, 1, type, nullptr, &info, nullptr);
  device.Handle().updateDescriptorSets(1, &write, 0, nullptr);
}

// The image behind `view` has to be in shader-read-only-optimal layout whenever shaders read this
// descriptor.
void WriteImageSampler(const VulkanDevice& device, vk::DescriptorSet set, uint32_t binding, vk::ImageView view,
                       vk::Sampler sampler) {
  const vk::DescriptorImageInfo info(sampler, view, vk::ImageLayout::eShaderReadOnlyOptimal);
  const vk::WriteDescriptorSet write(set, binding, 0, 1, vk::DescriptorType::eCombinedImageSampler, &info, nullptr,
                                     nullptr);
  device.Handle().updateDescriptorSets(1, &write, 0, nullptr);
}

}  // namespace vorn::DescriptorWrites
