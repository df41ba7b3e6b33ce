// Playing a compiled frame back on the device: command buffers, barriers, render passes, submissions.
#include <array>
#include <vector>

#include "engine/managers/ImageManager.h"
#include "engine/managers/PipelineManager.h"
#include "engine/managers/SyncManager.h"
#include "engine/managers/TransientAllocator.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/FrameGraphBarriers.h"
#include "graph/PassCommandBuffer.h"
#include "graph/RenderPass.h"
#include "graph/RenderPassRenderer.h"
#include "graph/VulkanFrameGraphDevice.h"
#include "platform/Log.h"
#include "vulkan/ImageFormat.h"
#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanFramebuffer.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanQueue.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanSemaphore.h"

namespace vorn {

namespace {

constexpr vk::CommandBufferUsageFlags kOneTime = vk::CommandBufferUsageFlagBits::eOneTimeSubmit;

bool Submit(VulkanQueue* queue, const VulkanCommandBuffer& commands, const std::vector<vk::Semaphore>& waits,
            const std::vector<vk::PipelineStageFlags>& waitStages, const std::vector<vk::Semaphore>& signals,
            VulkanFence* fence) {
  const vk::CommandBuffer handle = commands.Handle();
  const vk::SubmitInfo batch(static_cast<uint32_t>(waits.size()), waits.data(), waitStages.data(), 1, &handle,
                             static_cast<uint32_t>(signals.size()), signals.data());
  return queue != nullptr && queue->Submit(batch, fence);
}

const std::vector<vk::Semaphore>& Handles(const std::vector<VulkanSemaphore*>& semaphores,
                                          std::vector<vk::Semaphore>& handles) {
  handles.clear();
  for (const VulkanSemaphore* semaphore : semaphores)
    if (semaphore != nullptr) handles.push_back(semaphore->Handle());
  return handles;
}

}  // namespace

bool FrameGraph::ReserveCommandBuffers() {
  VulkanFrameGraphDevice* device = device_.Vulkan();
  if (device == nullptr) return true;
  for (PassRecord& pass : passes_) {
    if (earlyTransitions_.count(pass.pass)) {
      pass.earlyCommands = device->Allocator().AllocateCommandBuffer();
      if (pass.earlyCommands == nullptr) {
        VORN_ERROR("FrameGraph compilation failed, failed reserving early transition command buffer.");
        return false;
      }
    }
    pass.graphicsCommands = device->Allocator().AllocateCommandBuffer();
    if (pass.graphicsCommands == nullptr) {
      VORN_ERROR("FrameGraph compilation failed, failed reserving graphics command buffer.");
      return false;
    }
  }
  return true;
}

bool FrameGraph::Execute() {
  VulkanFrameGraphDevice* device = device_.Vulkan();
  VORN_EXPECTS(device != nullptr, "FrameGraph::Execute needs a device that records.");
  VORN_EXPECTS(compiled_ && device->OutputFence() != nullptr,
               "FrameGraph::Execute called without a successful Compile since the last Execute or Reset.");
  compiled_ = false;
  for (const PassPlan& step : plan_.passes) {
    if (!ExecutePass(*device, step)) return false;
  }
  return ExecuteFinal(*device);
}

bool FrameGraph::CreateImages(VulkanFrameGraphDevice& device, const std::vector<FrameGraphImage>& images) {
  for (FrameGraphImage image : images) {
    FrameGraphImageRecord* record = images_.Find(image);
    if (record == nullptr) {
      VORN_ERROR("FrameGraph execution failed, an output image is missing.");
      return false;
    }
    if (record->createdImage.IsValid()) continue;
    record->createdImage = device.Managers().images->CreateImage(record->description);
    if (!record->createdImage.IsValid()) {
      VORN_ERROR("FrameGraph failed ensuring output image status. Failed creating new image.");
      return false;
    }
  }
  return true;
}

const VulkanImage* FrameGraph::ResolveImage(const VulkanFrameGraphDevice& device, const FrameGraphImageRecord* record) {
  if (record == nullptr) return nullptr;
  if (record->outputImage != nullptr) return record->outputImage;
  const ImageHandle& handle =
      record->kind == FrameGraphImageRecord::Transient ? record->createdImage : record->externalImage;
  return device.Managers().images->GetImage(handle);
}

bool FrameGraph::RecordBarriers(VulkanFrameGraphDevice& device, vk::CommandBuffer commands,
                                const std::vector<ImageBarrier>& barriers) const {
  for (const ImageBarrier& barrier : barriers) {
    const FrameGraphImageRecord* record = images_.Find(barrier.image);
    const VulkanImage* image = ResolveImage(device, record);
    if (image == nullptr) {
      // Transients move to a read layout only for a pass that reads them.
      const bool read = barrier.newLayout == vk::ImageLayout::eShaderReadOnlyOptimal ||
                        barrier.newLayout == vk::ImageLayout::eTransferSrcOptimal;
      const bool input = record != nullptr && (record->kind == FrameGraphImageRecord::ExternalInput ||
                                               (record->kind == FrameGraphImageRecord::Transient && read));
      if (input) {
        VORN_ERROR("FrameGraph failed ensuring input image status, image is unknown.");
      } else {
        VORN_ERROR("FrameGraph failed ensuring output image status, image is unknown.");
      }
      return false;
    }
    const vk::ImageMemoryBarrier vkBarrier(
        barrier.srcAccess, barrier.dstAccess, barrier.oldLayout, barrier.newLayout, barrier.srcFamily,
        barrier.dstFamily, image->Handle(),
        vk::ImageSubresourceRange(barrier.aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS));
    commands.pipelineBarrier(barrier.srcStage, barrier.dstStage, {}, 0, nullptr, 0, nullptr, 1, &vkBarrier);
  }
  return true;
}

bool FrameGraph::ExecutePass(VulkanFrameGraphDevice& device, const PassPlan& step) {
  PassRecord& pass = passes_[step.pass];
  if (pass.graphicsCommands == nullptr || !pass.graphicsCommands->Begin(kOneTime)) return false;
  if (pass.earlyCommands != nullptr && !pass.earlyCommands->Begin(kOneTime)) return false;
  if (!CreateImages(device, step.createImages)) return false;
  VulkanCommandBuffer& barrierCommands = pass.earlyCommands != nullptr ? *pass.earlyCommands : *pass.graphicsCommands;
  if (!RecordBarriers(device, barrierCommands.Handle(), step.barriers)) return false;
  if (pass.earlyCommands != nullptr) {
    if (!pass.earlyCommands->End() || !device.Allocator().FlushStreams() ||
        !Submit(device.GraphicsQueue(), *pass.earlyCommands, {}, {}, {}, nullptr))
      return false;
    NoteExecuted(step.barriers);
  }
  PassCommandBuffer commands(*pass.graphicsCommands);
  if (!RecordRenderPass(device, pass, commands)) return false;
  if (!pass.graphicsCommands->End()) return false;

  std::vector<vk::Semaphore>& waits = scratchWaits_;
  std::vector<vk::Semaphore>& signals = scratchSignals_;
  waits.clear();
  signals.clear();
  for (const SemaphoreHandle& handle : pass.waitSemaphores) {
    const VulkanSemaphore* semaphore = device.Managers().sync->GetSemaphore(handle);
    VORN_EXPECTS(semaphore != nullptr, "FrameGraph pass waits on a semaphore the SyncManager does not know.");
    waits.push_back(semaphore->Handle());
  }
  for (const SemaphoreHandle& handle : pass.signalSemaphores) {
    const VulkanSemaphore* semaphore = device.Managers().sync->GetSemaphore(handle);
    VORN_EXPECTS(semaphore != nullptr, "FrameGraph pass signals a semaphore the SyncManager does not know.");
    signals.push_back(semaphore->Handle());
  }
  scratchStages_.assign(waits.size(), step.waitStage);
  if (!device.Allocator().FlushStreams()) return false;
  if (!Submit(device.GraphicsQueue(), *pass.graphicsCommands, waits, scratchStages_, signals, nullptr)) return false;
  if (pass.earlyCommands == nullptr) NoteExecuted(step.barriers);
  return true;
}

void FrameGraph::NoteExecuted(const std::vector<ImageBarrier>& barriers) {
  for (const ImageBarrier& barrier : barriers)
    if (FrameGraphImageRecord* record = images_.Find(barrier.image)) record->executedLayout = barrier.newLayout;
}

bool FrameGraph::RecordRenderPass(VulkanFrameGraphDevice& device, PassRecord& pass, PassCommandBuffer& commands) {
  const RendererManagers& managers = device.Managers();
  InputImageMap inputs;
  for (const PassInput& input : pass.inputs) {
    const FrameGraphImageRecord* record = images_.Find(input.image);
    if (record == nullptr) {
      VORN_ERROR("FrameGraph execution failed, an input image is missing.");
      return false;
    }
    const ImageHandle image =
        record->kind == FrameGraphImageRecord::Transient ? record->createdImage : record->externalImage;
    if (record->kind == FrameGraphImageRecord::ExternalOutput || !image.IsValid()) {
      VORN_ERROR("FrameGraph execution failed, an input image handle is not valid.");
      return false;
    }
    inputs[input.image] = image;
  }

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
  for (const PassOutput& output : pass.outputs) {
    const FrameGraphImageRecord* record = images_.Find(output.image);
    const VulkanImage* image = ResolveImage(device, record);
    if (image == nullptr) {
      VORN_ERROR("FrameGraph failed ensuring output image status, image is unknown.");
      return false;
    }
    const ImageDescription& description = image->Description();
    if (framebuffer.colourViews.empty() && !framebuffer.renderPass.hasDepth) {
      framebuffer.width = description.width;
      framebuffer.height = description.Height();
    }
    const AttachmentDescription attachment{
        static_cast<vk::Format>(description.format), output.layout,
        output.hasClear ? vk::AttachmentLoadOp::eClear : vk::AttachmentLoadOp::eLoad};
    if (ImageFormat::IsDepth(description.format)) {
      framebuffer.renderPass.depth = attachment;
      framebuffer.renderPass.hasDepth = true;
      framebuffer.depthView = image->View();
      depthClear = output.clear;
    } else {
      framebuffer.renderPass.colour.push_back(attachment);
      framebuffer.colourViews.push_back(image->View());
      clears.push_back(output.hasClear ? output.clear : vk::ClearValue{});
    }
  }
  if (depthClear) clears.push_back(*depthClear);
  const VulkanRenderPass* renderPass = managers.pipelines->GetRenderPass(framebuffer.renderPass);
  const VulkanFramebuffer* target = device.Allocator().GetFramebuffer(framebuffer);
  if (renderPass == nullptr || target == nullptr) return false;

  pass.pass->PreRender(*pass.graphicsCommands, blackboard_);
  commands.BeginRenderPass(*renderPass, *target, clears);
  {
    RenderPassRenderer renderer(device.Device(), commands, managers, device.Allocator(), inputs, pass.keeper,
                                pass.uiScale);
    pass.pass->Render(renderer, blackboard_);
  }
  commands.EndRenderPass();
  pass.pass->PostRender(*pass.graphicsCommands, blackboard_);
  return true;
}

bool FrameGraph::RecordClears(VulkanFrameGraphDevice& device, VulkanCommandBuffer& commands) {
  const vk::ClearValue black(vk::ClearColorValue(std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
  for (FrameGraphImage image : plan_.final.clears) {
    const FrameGraphImageRecord* record = images_.Find(image);
    const VulkanImage* target = ResolveImage(device, record);
    if (target == nullptr) {
      VORN_ERROR("FrameGraph failed ensuring output image status, image is unknown.");
      return false;
    }
    const ImageDescription& description = target->Description();
    scratchBarriers_.assign(1, FrameGraphBarriers::BeforeClear(image, description.format));
    if (!RecordBarriers(device, commands.Handle(), scratchBarriers_)) return false;
    FramebufferDescription& framebuffer = scratchFramebuffer_;
    framebuffer.width = description.width;
    framebuffer.height = description.Height();
    framebuffer.renderPass.colour.assign(
        1, AttachmentDescription{static_cast<vk::Format>(description.format), vk::ImageLayout::eColorAttachmentOptimal,
                                 vk::AttachmentLoadOp::eClear});
    framebuffer.renderPass.hasDepth = false;
    framebuffer.colourViews.assign(1, target->View());
    framebuffer.depthView = nullptr;
    const VulkanRenderPass* renderPass = device.Managers().pipelines->GetRenderPass(framebuffer.renderPass);
    const VulkanFramebuffer* clearTarget = device.Allocator().GetFramebuffer(framebuffer);
    if (renderPass == nullptr || clearTarget == nullptr) return false;
    PassCommandBuffer clear(commands);
    clear.BeginRenderPass(*renderPass, *clearTarget, std::vector<vk::ClearValue>{black});
    clear.EndRenderPass();
  }
  return true;
}

bool FrameGraph::ExecuteFinal(VulkanFrameGraphDevice& device) {
  const FinalPlan& final = plan_.final;
  if (final.barriers.empty() && final.clears.empty()) return true;
  VulkanCommandBuffer* commands = device.Allocator().AllocateCommandBuffer();
  if (commands == nullptr || !commands->Begin(kOneTime)) return false;
  if (!RecordClears(device, *commands)) return false;
  if (!RecordBarriers(device, commands->Handle(), final.barriers) || !commands->End()) return false;
  if (!device.Allocator().FlushStreams()) return false;
  if (final.acquireBarriers.empty()) {
    if (!Submit(device.GraphicsQueue(), *commands, {}, {}, Handles(final.graphicsSignals, scratchFinalSignals_),
                device.OutputFence()))
      return false;
    fenceSubmitted_ = true;
    return true;
  }
  if (!Submit(device.GraphicsQueue(), *commands, {}, {}, Handles(final.graphicsSignals, scratchFinalSignals_), nullptr))
    return false;
  finalGraphicsSubmitted_ = true;
  VulkanCommandBuffer* transfer = device.Allocator().AllocateTransferCommandBuffer();
  if (transfer == nullptr || !transfer->Begin(kOneTime)) return false;
  if (!RecordBarriers(device, transfer->Handle(), final.acquireBarriers) || !transfer->End()) return false;
  const std::vector<vk::Semaphore>& waits = Handles(final.transferWaits, scratchTransferWaits_);
  const std::vector<vk::PipelineStageFlags> stages(waits.size(), final.transferWaitStage);
  if (!Submit(device.TransferQueue(), *transfer, waits, stages, Handles(final.transferSignals, scratchTransferSignals_),
              device.OutputFence()))
    return false;
  fenceSubmitted_ = true;
  return true;
}

bool FrameGraph::GiveBack() {
  VulkanFrameGraphDevice* device = device_.Vulkan();
  VORN_EXPECTS(device != nullptr, "FrameGraph::GiveBack needs a device that records.");
  // A frame whose fence went out has presented its outputs through the normal path already.
  if (fenceSubmitted_) return true;
  if (!fenceCreated_) {
    if (!device_.CreateOutputFence()) return false;
    fenceCreated_ = true;
  }
  compiled_ = false;
  ClearPlan();
  if (finalGraphicsSubmitted_) {
    // The failed final submission already signalled these; signalling one again before anyone waited
    // on it is not allowed, so the outputs get fresh ones.
    for (size_t i = 0; i < images_.Size(); ++i) {
      FrameGraphImageRecord& record = images_.RecordAt(i);
      if (!record.releaseAcquire) continue;
      std::shared_ptr<VulkanSemaphore> fresh = device_.CreateReleaseAcquireSemaphore();
      if (!fresh) return false;
      retiredSemaphores_.push_back(std::move(record.releaseAcquire));
      record.releaseAcquire = std::move(fresh);
    }
    finalGraphicsSubmitted_ = false;
  }
  PlanFinal(true);
  return ExecuteFinal(*device);
}

bool FrameGraph::PollFinished() {
  if (!fenceSubmitted_) return false;
  VulkanFrameGraphDevice* device = device_.Vulkan();
  if (device == nullptr || device->OutputFence() == nullptr) return false;
  return device->Device().Handle().getFenceStatus(device->OutputFence()->Handle()) == vk::Result::eSuccess;
}

}  // namespace vorn
