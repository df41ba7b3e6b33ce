// Real device behind the frame graph.
#include "graph/VulkanFrameGraphDevice.h"

#include <array>

#include "engine/managers/ImageManager.h"
#include "engine/managers/PipelineManager.h"
#include "engine/managers/SyncManager.h"
#include "engine/managers/TransientAllocator.h"
#include "graph/FrameGraph.h"
#include "graph/PassCommandBuffer.h"
#include "graph/RenderPass.h"
#include "platform/Log.h"
#include "threading/RecursiveLock.h"
#include "vulkan/ImageFormat.h"
#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanPhysicalDevice.h"
#include "vulkan/VulkanQueue.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanSemaphore.h"

namespace vorn {

namespace {

// Each command buffer is begun for a single submission.
constexpr vk::CommandBufferUsageFlags kOneTime = vk::CommandBufferUsageFlagBits::eOneTimeSubmit;

void HandlesOf(const std::vector<VulkanSemaphore*>& semaphores, std::vector<vk::Semaphore>& handles) {
  // Null entries are skipped, so the handle list can be shorter than the input list.
  handles.clear();
  for (const VulkanSemaphore* semaphore : semaphores)
    if (semaphore != nullptr) handles.push_back(semaphore->Handle());
}

}  // namespace

VulkanFrameGraphDevice::VulkanFrameGraphDevice(const VulkanDevice& device, const RendererManagers& managers,
                                               TransientAllocator& allocator)
    : device_(device), managers_(managers), allocator_(allocator) {}

// If the device is destroyed with a frame still active, the fence is treated as unsubmitted and
// both queues are waited idle.
VulkanFrameGraphDevice::~VulkanFrameGraphDevice() { ReleaseOutputFence(false); }

std::optional<ImageDescription> VulkanFrameGraphDevice::DescribeImage(const ImageHandle& image) const {
  const VulkanImage* found = managers_.images->GetImage(image);
  if (found == nullptr) return std::nullopt;
  return found->Description();
}

// Without a reported graphics family, family 0 is used.
uint32_t VulkanFrameGraphDevice::GraphicsFamily() const { return device_.Physical().graphicsFamily.value_or(0); }

uint32_t VulkanFrameGraphDevice::TransferFamily() const {
  // Without a separate transfer family, transfer work goes to the graphics family, so both queue
  // getters may return the same queue.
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
  // active_ marks a frame that must be released; it is false when no fence could be created.
  active_ = fence_ != nullptr;
  return active_;
}

void VulkanFrameGraphDevice::ReleaseOutputFence(bool submitted) {
  // Only the first release after a successful CreateOutputFence does anything; later calls return
  // here.
  if (!active_) return;
  active_ = false;
  // After a submit, the wait blocks until the frame's fenced work is done, and the reset makes the
  // fence unsignalled for the next frame.
  if (submitted) {
    // A fence that cannot be waited for or reset is not used again.
    if (!fence_->Wait() || !fence_->Reset()) fence_.reset();
  } else {
    // An unsubmitted fence never signals; whatever of the frame did reach a queue must finish before
    // its command buffers and images are reused.
    for (VulkanQueue* queue : {GraphicsQueue(), TransferQueue()}) {
      // A missing queue is skipped. When transfer falls back to graphics, the same queue is waited
      // on twice.
      if (queue == nullptr) continue;
      // Vulkan requires a queue to be externally synchronised, so the queue's lock is held while
      // it drains.
      ScopedLock lock(queue->Lock());
      // The wait's result is discarded; release has no way to report it.
      static_cast<void>(queue->Handle().waitIdle());
    }
  }
}

VulkanCommandBuffer* VulkanFrameGraphDevice::AllocateCommands(Queue queue) {
  // Each queue kind has its own allocator call.
  return queue == Queue::Graphics ? allocator_.AllocateCommandBuffer() : allocator_.AllocateTransferCommandBuffer();
}

bool VulkanFrameGraphDevice::BeginCommands(VulkanCommandBuffer& commands) { return commands.Begin(kOneTime); }

bool VulkanFrameGraphDevice::EndCommands(VulkanCommandBuffer& commands) { return commands.End(); }

bool VulkanFrameGraphDevice::CreateImage(FrameGraphImage image, FrameGraphImageRecord& record) {
  // The graph handle is unused. The engine image is created from the record's description and kept
  // in the record.
  static_cast<void>(image);
  record.createdImage = managers_.images->CreateImage(record.description);
  return record.createdImage.IsValid();
}

const VulkanImage* VulkanFrameGraphDevice::Resolve(const FrameGraphImageRecord& record) const {
  // An output image set on the record takes precedence over both handles. Otherwise transient
  // records use the image created for them, and all others use their external handle.
  if (record.outputImage != nullptr) return record.outputImage;
  const ImageHandle& handle =
      record.kind == FrameGraphImageRecord::Transient ? record.createdImage : record.externalImage;
  return managers_.images->GetImage(handle);
}

bool VulkanFrameGraphDevice::Resolves(const FrameGraphImageRecord& record) const { return Resolve(record) != nullptr; }

void VulkanFrameGraphDevice::RecordBarrier(VulkanCommandBuffer& commands, const ImageBarrier& barrier,
                                           const FrameGraphImageRecord& record) {
  const VulkanImage* image = Resolve(record);
  // The barrier always covers every mip level and array layer of the image, with the aspect chosen
  // by the caller.
  const vk::ImageMemoryBarrier vkBarrier(
      barrier.srcAccess, barrier.dstAccess, barrier.oldLayout, barrier.newLayout, barrier.srcFamily, barrier.dstFamily,
      image->Handle(),
      vk::ImageSubresourceRange(barrier.aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS));
  commands.Handle().pipelineBarrier(barrier.srcStage, barrier.dstStage, {}, 0, nullptr, 0, nullptr, 1, &vkBarrier);
}

bool VulkanFrameGraphDevice::RecordPass(VulkanCommandBuffer& commands, PassRecord& pass,
                                        const std::vector<const FrameGraphImageRecord*>& targets,
                                        const InputImageMap& inputs, FrameBlackboard& blackboard) {
  PassCommandBuffer passCommands(commands);
  // Passes that write only side outputs still get all three hooks, in the same order as passes
  // with a render pass.
  if (pass.outputs.empty()) {
    // A pass that only writes side outputs has no attachments, so no render pass to begin.
    pass.pass->PreRender(commands, blackboard);
    {
      // The renderer lives in its own scope so that it is gone before PostRender runs.
      RenderPassRenderer renderer(device_, passCommands, managers_, allocator_, inputs, pass.keeper, pass.uiScale);
      pass.pass->Render(renderer, blackboard);
    }
    pass.pass->PostRender(commands, blackboard);
    return true;
  }
  // The scratch description is reset field by field for each pass, which reuses its lists'
  // storage.
  FramebufferDescription& framebuffer = scratchFramebuffer_;
  framebuffer.width = 0;
  framebuffer.height = 0;
  framebuffer.renderPass.colour.clear();
  framebuffer.renderPass.depth = AttachmentDescription{};
  framebuffer.renderPass.hasDepth = false;
  framebuffer.colourViews.clear();
  framebuffer.depthView = nullptr;
  std::vector<vk::ClearValue>& clears = scratchClears_;
  clears.clear();
  std::optional<vk::ClearValue> depthClear;
  for (size_t i = 0; i < pass.outputs.size(); ++i) {
    const PassOutput& output = pass.outputs[i];
    // targets is read in step with pass.outputs: entry i is the record of output i.
    const VulkanImage* image = Resolve(*targets[i]);
    const ImageDescription& description = image->Description();
    // The framebuffer size comes from the first output, colour or depth; PassBuilder has already
    // made every output the same size.
    if (framebuffer.colourViews.empty() && !framebuffer.renderPass.hasDepth) {
      framebuffer.width = description.width;
      framebuffer.height = description.Height();
    }
    const AttachmentDescription attachment{
        static_cast<vk::Format>(description.format), output.layout,
        output.hasClear ? vk::AttachmentLoadOp::eClear : vk::AttachmentLoadOp::eLoad};
    // A depth-format output becomes the single depth attachment; a second one would replace the
    // first.
    if (ImageFormat::IsDepth(description.format)) {
      framebuffer.renderPass.depth = attachment;
      framebuffer.renderPass.hasDepth = true;
      framebuffer.depthView = image->View();
      depthClear = output.clear;
    } else {
      framebuffer.renderPass.colour.push_back(attachment);
      framebuffer.colourViews.push_back(image->View());
      // Colour clears are listed in output order, matching the colour attachments; an output
      // without a clear gets a zero value.
      clears.push_back(output.hasClear ? output.clear : vk::ClearValue{});
    }
  }
  if (depthClear) clears.push_back(*depthClear);
  const VulkanRenderPass* renderPass = managers_.pipelines->GetRenderPass(framebuffer.renderPass);
  const VulkanFramebuffer* target = allocator_.GetFramebuffer(framebuffer);
  // On failure the pass's hooks are not called at all, so no PreRender runs without its Render and
  // PostRender.
  if (renderPass == nullptr || target == nullptr) return false;

  pass.pass->PreRender(commands, blackboard);
  passCommands.BeginRenderPass(*renderPass, *target, clears);
  {
    RenderPassRenderer renderer(device_, passCommands, managers_, allocator_, inputs, pass.keeper, pass.uiScale);
    pass.pass->Render(renderer, blackboard);
  }
  passCommands.EndRenderPass();
  pass.pass->PostRender(commands, blackboard);
  return true;
}

bool VulkanFrameGraphDevice::RecordClear(VulkanCommandBuffer& commands, FrameGraphImage image,
                                         const FrameGraphImageRecord& record) {
  static_cast<void>(image);
  // Opaque black.
  const vk::ClearValue black(vk::ClearColorValue(std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
  const VulkanImage* target = Resolve(record);
  const ImageDescription& description = target->Description();
  FramebufferDescription& framebuffer = scratchFramebuffer_;
  framebuffer.width = description.width;
  framebuffer.height = description.Height();
  // One colour attachment in the colour attachment layout with a clear load op. The render pass is
  // begun and ended without draws, so the load op alone clears the image.
  framebuffer.renderPass.colour.assign(
      1, AttachmentDescription{static_cast<vk::Format>(description.format), vk::ImageLayout::eColorAttachmentOptimal,
                               vk::AttachmentLoadOp::eClear});
  framebuffer.renderPass.hasDepth = false;
  framebuffer.colourViews.assign(1, target->View());
  framebuffer.depthView = nullptr;
  const VulkanRenderPass* renderPass = managers_.pipelines->GetRenderPass(framebuffer.renderPass);
  const VulkanFramebuffer* clearTarget = allocator_.GetFramebuffer(framebuffer);
  if (renderPass == nullptr || clearTarget == nullptr) return false;
  PassCommandBuffer clear(commands);
  clear.BeginRenderPass(*renderPass, *clearTarget, std::vector<vk::ClearValue>{black});
  clear.EndRenderPass();
  return true;
}

bool VulkanFrameGraphDevice::FlushStreams() { return allocator_.FlushStreams(); }

VulkanSemaphore* VulkanFrameGraphDevice::FindSemaphore(const SemaphoreHandle& semaphore) const {
  return managers_.sync->GetSemaphore(semaphore);
}

bool VulkanFrameGraphDevice::Submit(Queue queue, VulkanCommandBuffer& commands,
                                    const std::vector<VulkanSemaphore*>& waits, vk::PipelineStageFlags waitStage,
                                    const std::vector<VulkanSemaphore*>& signals, bool withFence) {
  VulkanQueue* target = queue == Queue::Graphics ? GraphicsQueue() : TransferQueue();
  HandlesOf(waits, scratchWaits_);
  HandlesOf(signals, scratchSignals_);
  // One stage mask is set per wait, counted after nulls were dropped, so stages and waits have the
  // same count.
  scratchStages_.assign(scratchWaits_.size(), waitStage);
  const vk::CommandBuffer handle = commands.Handle();
  const vk::SubmitInfo batch(static_cast<uint32_t>(scratchWaits_.size()), scratchWaits_.data(), scratchStages_.data(),
                             1, &handle, static_cast<uint32_t>(scratchSignals_.size()), scratchSignals_.data());
  // A missing queue fails the submit. The output fence goes with the submission only when asked,
  // so one frame's fence marks one chosen submission.
  return target != nullptr && target->Submit(batch, withFence ? OutputFence() : nullptr);
}

bool VulkanFrameGraphDevice::OutputFenceSignalled() const {
  const VulkanFence* fence = OutputFence();
  // Only eSuccess counts as signalled; eNotReady and any error both read as not yet signalled.
  return fence != nullptr && device_.Handle().getFenceStatus(fence->Handle()) == vk::Result::eSuccess;
}

}  // namespace vorn
