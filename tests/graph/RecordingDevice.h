// A frame graph device without a GPU: engine images and semaphores are handles it was told about (or
// made itself), command buffers are numbered tokens, and every step of an execution is kept in order,
// so tests can read back the barriers, layouts, passes and submissions a frame really asked for.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/managers/EngineHandles.h"
#include "graph/FrameGraph.h"
#include "graph/FrameGraphDevice.h"
#include "graph/FramePlan.h"
#include "vulkan/handles/HandleTable.h"

namespace vorn::test {

constexpr uint32_t kGraphicsFamily = 0;
constexpr uint32_t kTransferFamily = 2;

class RecordingDevice : public FrameGraphDevice {
 public:
  struct Attachment {
    FrameGraphImage image;
    vk::ImageLayout layout = vk::ImageLayout::eUndefined;
    bool clears = false;
  };
  struct Step {
    enum Kind { Begin, End, CreateImage, Barrier, BeginPass, EndPass, Clear, Flush, Submit };
    Kind kind = Begin;
    // The command buffer, numbered from 0 in allocation order; -1 for steps outside one.
    int commands = -1;
    FrameGraphImage image;                // CreateImage, Clear
    ImageBarrier barrier;                 // Barrier
    const RenderPass* pass = nullptr;     // BeginPass, EndPass
    std::vector<Attachment> attachments;  // BeginPass
    Queue queue = Queue::Graphics;        // Submit
    std::vector<VulkanSemaphore*> waits;
    vk::PipelineStageFlags waitStage;
    std::vector<VulkanSemaphore*> signals;
    bool fence = false;
  };

  ImageHandle AddEngineImage(const ImageDescription& description);
  void ForgetEngineImage(const ImageHandle& image) { images_.Erase(image); }
  SemaphoreHandle AddSemaphore();
  VulkanSemaphore* SemaphoreOf(const SemaphoreHandle& semaphore) const { return FindSemaphore(semaphore); }

  std::optional<ImageDescription> DescribeImage(const ImageHandle& image) const override;
  uint32_t GraphicsFamily() const override { return kGraphicsFamily; }
  uint32_t TransferFamily() const override { return kTransferFamily; }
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
  // Records the pass's begin and end; the pass itself is not called, as nothing here can render.
  bool RecordPass(VulkanCommandBuffer& commands, PassRecord& pass,
                  const std::vector<const FrameGraphImageRecord*>& targets, const InputImageMap& inputs,
                  FrameBlackboard& blackboard) override;
  bool RecordClear(VulkanCommandBuffer& commands, FrameGraphImage image, const FrameGraphImageRecord& record) override;
  bool FlushStreams() override;
  VulkanSemaphore* FindSemaphore(const SemaphoreHandle& semaphore) const override;
  bool Submit(Queue queue, VulkanCommandBuffer& commands, const std::vector<VulkanSemaphore*>& waits,
              vk::PipelineStageFlags waitStage, const std::vector<VulkanSemaphore*>& signals, bool withFence) override;
  // The fence signals as soon as it is submitted.
  bool OutputFenceSignalled() const override { return fenceActive_ && fenceSubmitted_; }

  // The number a command buffer was handed out under; -1 for one this device never made.
  int Number(const VulkanCommandBuffer& commands) const;
  // The steps since the last call, which forgets them.
  std::vector<Step> TakeSteps() { return std::exchange(steps_, {}); }
  const std::vector<Step>& Steps() const { return steps_; }
  // The queue each command buffer was allocated for, by number.
  const std::vector<Queue>& Allocated() const { return allocated_; }

  bool failSemaphores = false;
  bool failFence = false;
  bool failImageCreation = false;
  // The submission, counted from 0 over the device's life, that fails; -1 for none.
  int failSubmission = -1;
  int fencesCreated = 0;
  std::vector<bool> fenceReleases;

 private:
  HandleTable<ImageDescription, ImageHandle> images_;
  HandleTable<char, SemaphoreHandle> semaphores_;
  std::vector<std::unique_ptr<char>> tokens_;
  std::vector<std::unique_ptr<char>> commandTokens_;
  std::vector<Queue> allocated_;
  std::vector<Step> steps_;
  int submissions_ = 0;
  bool fenceActive_ = false;
  bool fenceSubmitted_ = false;
};

// The steps as lines: images by the names given (else "?"), passes by the names given (else "pass ?"),
// command buffers as "#n". Begins, ends and flushes are left out: CheckCommandBufferUse covers them.
std::vector<std::string> Trace(const std::vector<RecordingDevice::Step>& steps,
                               const std::map<std::string, FrameGraphImage>& images,
                               const std::map<const RenderPass*, std::string>& passes);

// Every command buffer is begun once before anything is recorded into it, ended once after, and
// submitted once after its end with the streams flushed since the last submission; the fence goes out at
// most once. Returns the first breach, or an empty text.
std::string CheckCommandBufferUse(const std::vector<RecordingDevice::Step>& steps);

}  // namespace vorn::test
