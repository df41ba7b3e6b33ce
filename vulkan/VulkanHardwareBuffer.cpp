// Device-local buffer creation.
#include "vulkan/VulkanHardwareBuffer.h"

namespace vorn {

std::unique_ptr<VulkanHardwareBuffer> VulkanHardwareBuffer::Create(const VulkanDevice& device,
                                                                   vk::BufferUsageFlags usage, uint64_t size) {
  // If Initialise fails, returning nullptr destroys the half-built buffer through this unique_ptr.
  std::unique_ptr<VulkanHardwareBuffer> buffer(new VulkanHardwareBuffer(device));
  Settings settings;
  settings.sizeMessage = "Cannot allocate VulkanHardwareBuffer at size ";
  settings.failureMessage = "Failed creating new hardware buffer, error: ";
  // Transfer destination is always added so data can be copied into the buffer, whatever usage the
  // caller asks for.
  settings.usage = usage | vk::BufferUsageFlagBits::eTransferDst;
  if (!buffer->Initialise(settings, size, size)) return nullptr;
  return buffer;
}

}  // namespace vorn
