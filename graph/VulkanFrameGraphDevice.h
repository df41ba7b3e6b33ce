// The frame graph's device on a real Vulkan device: the engine's managers, the frame's transient
// allocator, the queues and the frame's output fence.
#pragma once

#include <memory>
#include <vector>

#include "graph/FrameGraphDevice.h"
#include "graph/RenderPassRenderer.h"
#include "vulkan/VulkanFramebuffer.h"

namespace vorn {

class TransientAllocator;
class VulkanDevice;
class VulkanFence;
class VulkanImage;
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

  VulkanCommandBuffer* AllocateCommands(Queue queue) override;
  bool BeginCommands(VulkanCommandBuffer& commands) override;
  bool EndCommands(VulkanCommandBuffer& commands) override;
  bool CreateImage(FrameGraphImage image, FrameGraphImageRecord& record) override;
  bool Resolves(const FrameGraphImageRecord& record) const override;
  void RecordBarrier(VulkanCommandBuffer& commands, const ImageBarrier& barrier,
                     const FrameGraphImageRecord& record) override;
  bool RecordPass(VulkanCommandBuffer& commands, PassRecord& pass,
                  const std::vector<const FrameGraphImageRecord*>& targets, const InputImageMap& inputs,
                  FrameBlackboard& blackboard) override;
  bool RecordClear(VulkanCommandBuffer& commands, FrameGraphImage image, const FrameGraphImageRecord& record) override;
  bool FlushStreams() override;
  VulkanSemaphore* FindSemaphore(const SemaphoreHandle& semaphore) const override;
  bool Submit(Queue queue, VulkanCommandBuffer& commands, const std::vector<VulkanSemaphore*>& waits,
              vk::PipelineStageFlags waitStage, const std::vector<VulkanSemaphore*>& signals, bool withFence) override;
  bool OutputFenceSignalled() const override;

  const VulkanDevice& Device() const { return device_; }
  const RendererManagers& Managers() const { return managers_; }
  TransientAllocator& Allocator() const { return allocator_; }
  VulkanQueue* GraphicsQueue() const;
  VulkanQueue* TransferQueue() const;
  // Null until CreateOutputFence succeeds and after ReleaseOutputFence.
  VulkanFence* OutputFence() const { return active_ ? fence_.get() : nullptr; }

 private:
  // The Vulkan image behind a record: the output's own, or the engine image; null when unknown.
  const VulkanImage* Resolve(const FrameGraphImageRecord& record) const;

  const VulkanDevice& device_;
  RendererManagers managers_;
  TransientAllocator& allocator_;
  std::unique_ptr<VulkanFence> fence_;
  bool active_ = false;
  // Reused every frame so recording and submitting allocate nothing once warm.
  FramebufferDescription scratchFramebuffer_;
  std::vector<vk::ClearValue> scratchClears_;
  std::vector<vk::Semaphore> scratchWaits_;
  std::vector<vk::Semaphore> scratchSignals_;
  std::vector<vk::PipelineStageFlags> scratchStages_;
};

}  // namespace vorn
