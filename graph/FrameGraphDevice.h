// What the frame graph needs from the engine and the device: while it plans, and while it records and
// submits a compiled frame. The graph reaches the device through nothing else, so a device that only
// records what it is asked stands in for the GPU in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/managers/EngineHandles.h"
#include "graph/FrameGraphImage.h"
#include "graph/FramePlan.h"
#include "graph/RenderPassRenderer.h"
#include "vulkan/ImageDescription.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class FrameBlackboard;
class VulkanCommandBuffer;
class VulkanSemaphore;
struct FrameGraphImageRecord;
struct PassRecord;

class FrameGraphDevice {
 public:
  enum class Queue : uint8_t { Graphics, Transfer };

  virtual ~FrameGraphDevice() = default;

  // Planning.
  // The engine image's description, or nothing when the image manager does not know the handle.
  virtual std::optional<ImageDescription> DescribeImage(const ImageHandle& image) const = 0;
  virtual uint32_t GraphicsFamily() const = 0;
  virtual uint32_t TransferFamily() const = 0;
  // A binary semaphore that hands an output from the graphics to the transfer queue. Null on failure.
  virtual std::shared_ptr<VulkanSemaphore> CreateReleaseAcquireSemaphore() = 0;
  // The frame's output fence, unsignalled. False on failure.
  virtual bool CreateOutputFence() = 0;
  // Destroys the fence, waiting for it first only when it was submitted: an unsubmitted fence never
  // signals, so the device must make the frame's resources safe some other way (e.g. queue idle).
  virtual void ReleaseOutputFence(bool submitted) = 0;

  // Execution. Command buffers are the device's, valid until the frame's fence is released; the graph
  // only hands them back.
  // A primary command buffer on the queue's family; null on failure.
  virtual VulkanCommandBuffer* AllocateCommands(Queue queue) = 0;
  // Begins it for one submission. False on failure.
  virtual bool BeginCommands(VulkanCommandBuffer& commands) = 0;
  virtual bool EndCommands(VulkanCommandBuffer& commands) = 0;
  // Makes the transient image `record` describes and stores it in the record. False on failure.
  virtual bool CreateImage(FrameGraphImage image, FrameGraphImageRecord& record) = 0;
  // Whether the image behind a record exists: the output's own image, the created or the engine image.
  virtual bool Resolves(const FrameGraphImageRecord& record) const = 0;
  // The record must resolve.
  virtual void RecordBarrier(VulkanCommandBuffer& commands, const ImageBarrier& barrier,
                             const FrameGraphImageRecord& record) = 0;
  // Begins a render pass on the pass's outputs (`targets` are their records, in attachment order, each
  // resolving), with the pass's PreRender before it, its Render inside and PostRender after it. False
  // when the render pass or the framebuffer cannot be had; the pass is not called then.
  virtual bool RecordPass(VulkanCommandBuffer& commands, PassRecord& pass,
                          const std::vector<const FrameGraphImageRecord*>& targets, const InputImageMap& inputs,
                          FrameBlackboard& blackboard) = 0;
  // Clears an output, in the colour attachment layout and resolving, to opaque black.
  virtual bool RecordClear(VulkanCommandBuffer& commands, FrameGraphImage image,
                           const FrameGraphImageRecord& record) = 0;
  // Makes what was streamed so far visible to the work submitted next. False on failure.
  virtual bool FlushStreams() = 0;
  // Null when the sync manager does not know the handle.
  virtual VulkanSemaphore* FindSemaphore(const SemaphoreHandle& semaphore) const = 0;
  // Null semaphores are skipped; every wait waits at `waitStage`. `withFence` signals the output fence,
  // which must exist. False on failure.
  virtual bool Submit(Queue queue, VulkanCommandBuffer& commands, const std::vector<VulkanSemaphore*>& waits,
                      vk::PipelineStageFlags waitStage, const std::vector<VulkanSemaphore*>& signals,
                      bool withFence) = 0;
  // Whether the output fence exists and has signalled; never waits.
  virtual bool OutputFenceSignalled() const = 0;
};

}  // namespace vorn
