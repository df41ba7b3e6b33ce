// The frame graph's device on a real Vulkan device: the engine's managers, the frame's transient
// allocator, the queues and the frame's output fence.
#pragma once

#include <memory>

#include "graph/FrameGraphDevice.h"
#include "graph/RenderPassRenderer.h"

namespace vorn {

class TransientAllocator;
class VulkanDevice;
class VulkanFence;
class VulkanQueue;

class VulkanFrameGraphDevice : public FrameGraphDevice {
 public:
  VulkanFrameGraphDevice(const VulkanDevice& device, const RendererManagers& managers, TransientAllocator& allocator);
  ~VulkanFrameGraphDevice() override;
  VulkanFrameGraphDevice(const VulkanFrameGraphDevice&) = delete;
  VulkanFrameGraphDevice& operator=(const VulkanFrameGraphDevice&) = delete;

  std::optional<ImageDescription> DescribeImage(const ImageHandle& image) const override;
  uint32_t GraphicsFamily() const override;
  // The graphics family when the device has no transfer family of its own.
  uint32_t TransferFamily() const override;
  std::shared_ptr<VulkanSemaphore> CreateReleaseAcquireSemaphore() override;
  bool CreateOutputFence() override;
  void ReleaseOutputFence(bool submitted) override;
  VulkanFrameGraphDevice* Vulkan() override { return this; }

  const VulkanDevice& Device() const { return device_; }
  const RendererManagers& Managers() const { return managers_; }
  TransientAllocator& Allocator() const { return allocator_; }
  VulkanQueue* GraphicsQueue() const;
  VulkanQueue* TransferQueue() const;
  // Null until CreateOutputFence succeeds and after ReleaseOutputFence.
  VulkanFence* OutputFence() const { return active_ ? fence_.get() : nullptr; }

 private:
  const VulkanDevice& device_;
  RendererManagers managers_;
  TransientAllocator& allocator_;
  std::unique_ptr<VulkanFence> fence_;
  bool active_ = false;
};

}  // namespace vorn
