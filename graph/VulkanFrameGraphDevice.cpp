// Real device behind the frame graph.
#include "graph/VulkanFrameGraphDevice.h"

#include "engine/managers/ImageManager.h"
#include "threading/RecursiveLock.h"
#include "platform/Log.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanPhysicalDevice.h"
#include "vulkan/VulkanQueue.h"
#include "vulkan/VulkanSemaphore.h"

namespace vorn {

VulkanFrameGraphDevice::VulkanFrameGraphDevice(const VulkanDevice& device, const RendererManagers& managers,
                                               TransientAllocator& allocator)
    : device_(device), managers_(managers), allocator_(allocator) {}

VulkanFrameGraphDevice::~VulkanFrameGraphDevice() { ReleaseOutputFence(false); }

std::optional<ImageDescription> VulkanFrameGraphDevice::DescribeImage(const ImageHandle& image) const {
  const VulkanImage* found = managers_.images->GetImage(image);
  if (found == nullptr) return std::nullopt;
  return found->Description();
}

uint32_t VulkanFrameGraphDevice::GraphicsFamily() const { return device_.Physical().graphicsFamily.value_or(0); }

uint32_t VulkanFrameGraphDevice::TransferFamily() const {
  return device_.Physical().transferFamily.value_or(GraphicsFamily());
}

VulkanQueue* VulkanFrameGraphDevice::GraphicsQueue() const { return device_.Queue(GraphicsFamily()); }
VulkanQueue* VulkanFrameGraphDevice::TransferQueue() const { return device_.Queue(TransferFamily()); }

std::shared_ptr<VulkanSemaphore> VulkanFrameGraphDevice::CreateReleaseAcquireSemaphore() {
  return VulkanSemaphore::Create(device_);
}

bool VulkanFrameGraphDevice::CreateOutputFence() {
  // One fence serves every frame of this context: it is unsignalled again once released.
  if (!fence_) fence_ = VulkanFence::Create(device_);
  active_ = fence_ != nullptr;
  return active_;
}

void VulkanFrameGraphDevice::ReleaseOutputFence(bool submitted) {
  if (!active_) return;
  active_ = false;
  if (submitted) {
    // A fence that cannot be waited for or reset is not used again.
    if (!fence_->Wait() || !fence_->Reset()) fence_.reset();
  } else {
    // An unsubmitted fence never signals; whatever of the frame did reach a queue must finish before
    // its command buffers and images are reused.
    for (VulkanQueue* queue : {GraphicsQueue(), TransferQueue()}) {
      if (queue == nullptr) continue;
      ScopedLock lock(queue->Lock());
      static_cast<void>(queue->Handle().waitIdle());
    }
  }
}

}  // namespace vorn
