// Staging buffer creation: at least one atom so whole-atom flushes stay inside it.
#include "vulkan/VulkanStagingBuffer.h"

#include <algorithm>

#include "vulkan/VulkanDevice.h"

namespace vorn {

std::unique_ptr<VulkanStagingBuffer> VulkanStagingBuffer::Create(const VulkanDevice& device, uint64_t size) {
  std::unique_ptr<VulkanStagingBuffer> buffer(new VulkanStagingBuffer(device));
  Settings settings;
  settings.sizeMessage = "Cannot allocate VulkanStagingBuffer at size ";
  settings.failureMessage = "Failed creating new staging buffer, error: ";
  settings.usage = vk::BufferUsageFlagBits::eTransferSrc | vk::BufferUsageFlagBits::eTransferDst;
  settings.hostVisible = true;
  // The buffer is enlarged to at least one atom. For example, a request of 16 bytes with a 64-byte
  // atom creates 64 bytes, while the requested size is passed along separately.
  const uint64_t enlarged = std::max<uint64_t>(size, device.Physical().properties.limits.nonCoherentAtomSize);
  if (!buffer->Initialise(settings, enlarged, size)) return nullptr;
  return buffer;
}

}  // namespace vorn
