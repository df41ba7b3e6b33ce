// Host-visible block buffer creation, shared between the graphics and compute families.
#include "vulkan/VulkanSoftwareBuffer.h"

namespace vorn {

std::unique_ptr<VulkanSoftwareBuffer> VulkanSoftwareBuffer::Create(const VulkanDevice& device) {
  using U = vk::BufferUsageFlagBits;
  // The object exists before Initialise runs, so if Initialise fails the unique_ptr destroys it.
  std::unique_ptr<VulkanSoftwareBuffer> buffer(new VulkanSoftwareBuffer(device));
  Settings settings;
  settings.sizeMessage = "Cannot allocate VulkanSoftwareBuffer at size ";
  settings.failureMessage = "Failed creating new VulkanSoftwareBuffer, error: ";
  // One block serves uniform, storage, index and vertex use.
  settings.usage = U::eUniformBuffer | U::eStorageBuffer | U::eIndexBuffer | U::eVertexBuffer;
  settings.concurrentGraphicsCompute = true;
  settings.hostVisible = true;
  // Both size arguments are kSize, which is 1 MiB.
  if (!buffer->Initialise(settings, kSize, kSize)) return nullptr;
  return buffer;
}

}  // namespace vorn
