// What the three buffer kinds share: the size limit, creation through the allocator, flushing.
#include "vulkan/VulkanBuffer.h"

#include "platform/Log.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

VulkanBuffer::~VulkanBuffer() {
  // Returns the buffer and its memory to the allocator only if either was created, so a buffer
  // whose Initialise failed early releases nothing.
  if (buffer_ || allocation_) device_.Allocator().DestroyBuffer(buffer_, allocation_);
}

bool VulkanBuffer::Initialise(const Settings& settings, uint64_t checkedSize, uint64_t requestedSize) {
  const vk::DeviceSize maximum = device_.MaxAllocationSize();
  // Only `checkedSize` is tested and used for creation; `requestedSize` appears only in the
  // message.
  if (checkedSize > maximum) {
    VORN_ERROR(settings.sizeMessage << requestedSize << ". Maximum supported size is " << maximum << ".");
    return false;
  }
  vk::BufferCreateInfo info({}, checkedSize, settings.usage, vk::SharingMode::eExclusive);
  const VulkanPhysicalDevice& physical = device_.Physical();
  // `info` points at this array, so it must stay alive until CreateBuffer below has run.
  uint32_t families[2] = {0, 0};
  // Vulkan's concurrent sharing needs distinct queue families, so a shared or absent family keeps
  // exclusive mode.
  if (settings.concurrentGraphicsCompute && physical.graphicsFamily && physical.computeFamily &&
      *physical.graphicsFamily != *physical.computeFamily) {
    families[0] = *physical.graphicsFamily;
    families[1] = *physical.computeFamily;
    info.sharingMode = vk::SharingMode::eConcurrent;
    info.queueFamilyIndexCount = 2;
    info.pQueueFamilyIndices = families;
  }
  using Usage = VulkanMemoryAllocator::Usage;
  // Host-visible buffers ask for CpuToGpu memory and all others for GpuOnly.
  const Usage usage = settings.hostVisible ? Usage::CpuToGpu : Usage::GpuOnly;
  // Host-visible buffers are read back as well as written: they need cached memory.
  const vk::MemoryPropertyFlags required = settings.hostVisible
                                               ? vk::MemoryPropertyFlags(vk::MemoryPropertyFlagBits::eHostCached)
                                               : vk::MemoryPropertyFlags();
  const vk::Result result = device_.Allocator().CreateBuffer(info, usage, required, buffer_, allocation_);
  // On failure `size_` stays 0 and the caller gets false after one error line.
  if (result != vk::Result::eSuccess) {
    VORN_ERROR(settings.failureMessage << vk::to_string(result));
    return false;
  }
  size_ = checkedSize;
  return true;
}

// The work is left to the allocator with this buffer's allocation; an error is logged and returned
// as false, not thrown.
bool VulkanBuffer::Flush(vk::DeviceSize offset, vk::DeviceSize size) {
  const vk::Result result = device_.Allocator().Flush(allocation_, offset, size);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed flushing buffer memory, error: " << vk::to_string(result));
    return false;
  }
  return true;
}

// Like Flush, this reports failure as false after logging.
bool VulkanBuffer::Invalidate(vk::DeviceSize offset, vk::DeviceSize size) {
  const vk::Result result = device_.Allocator().Invalidate(allocation_, offset, size);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed invalidating buffer memory, error: " << vk::to_string(result));
    return false;
  }
  return true;
}

}  // namespace vorn
