// Playing a compiled frame back on the device: command buffers, barriers, render passes, submissions.
#include <vector>

#include "engine/managers/ImageManager.h"
#include "engine/managers/PipelineManager.h"
#include "engine/managers/SyncManager.h"
#include "engine/managers/TransientAllocator.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/PassCommandBuffer.h"
#include "graph/RenderPass.h"
#include "graph/RenderPassRenderer.h"
#include "graph/VulkanFrameGraphDevice.h"
#include "platform/Fatal.h"
#include "platform/Log.h"
#include "vulkan/ImageFormat.h"
#include "vulkan/VulkanCommandBuffer.h"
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

std::vector<vk::Semaphore> Handles(const std::vector<VulkanSemaphore*>& semaphores) {
  std::vector<vk::Semaphore> handles;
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
  if (device == nullptr) FatalError("FrameGraph::Execute needs a device that records.");
  if (!compiled_ || device->OutputFence() == nullptr) {
    FatalError("FrameGraph::Execute called without a successful Compile since the last Execute or Reset.");
  }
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
    if (!pass.earlyCommands->End() || !Submit(device.GraphicsQueue(), *pass.earlyCommands, {}, {}, {}, nullptr))
      return false;
  }
  PassCommandBuffer commands(*pass.graphicsCommands);
  if (!RecordRenderPass(device, pass, commands)) return false;
  if (!pass.graphicsCommands->End()) return false;

  std::vector<vk::Semaphore> waits;
  std::vector<vk::Semaphore> signals;
  for (const SemaphoreHandle& handle : pass.waitSemaphores) {
    const VulkanSemaphore* semaphore = device.Managers().sync->GetSemaphore(handle);
    if (semaphore == nullptr) FatalError("FrameGraph pass waits on a semaphore the SyncManager does not know.");
    waits.push_back(semaphore->Handle());
  }
  for (const SemaphoreHandle& handle : pass.signalSemaphores) {
    const VulkanSemaphore* semaphore = device.Managers().sync->GetSemaphore(handle);
    if (semaphore == nullptr) FatalError("FrameGraph pass signals a semaphore the SyncManager does not know.");
    signals.push_back(semaphore->Handle());
  }
  const std::vector<vk::PipelineStageFlags> stages(waits.size(), step.waitStage);
  if (!device.Allocator().FlushStreams()) return false;
  return Submit(device.GraphicsQueue(), *pass.graphicsCommands, waits, stages, signals, nullptr);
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

  FramebufferDescription framebuffer;
  std::vector<vk::ClearValue> clears;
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

bool FrameGraph::ExecuteFinal(VulkanFrameGraphDevice& device) {
  const FinalPlan& final = plan_.final;
  if (final.barriers.empty()) return true;
  VulkanCommandBuffer* commands = device.Allocator().AllocateCommandBuffer();
  if (commands == nullptr || !commands->Begin(kOneTime)) return false;
  if (!RecordBarriers(device, commands->Handle(), final.barriers) || !commands->End()) return false;
  if (final.acquireBarriers.empty()) {
    if (!Submit(device.GraphicsQueue(), *commands, {}, {}, Handles(final.graphicsSignals), device.OutputFence()))
      return false;
    fenceSubmitted_ = true;
    return true;
  }
  if (!Submit(device.GraphicsQueue(), *commands, {}, {}, Handles(final.graphicsSignals), nullptr)) return false;
  VulkanCommandBuffer* transfer = device.Allocator().AllocateTransferCommandBuffer();
  if (transfer == nullptr || !transfer->Begin(kOneTime)) return false;
  if (!RecordBarriers(device, transfer->Handle(), final.acquireBarriers) || !transfer->End()) return false;
  const std::vector<vk::Semaphore> waits = Handles(final.transferWaits);
  const std::vector<vk::PipelineStageFlags> stages(waits.size(), final.transferWaitStage);
  if (!Submit(device.TransferQueue(), *transfer, waits, stages, Handles(final.transferSignals), device.OutputFence()))
    return false;
  fenceSubmitted_ = true;
  return true;
}

}  // namespace vorn
