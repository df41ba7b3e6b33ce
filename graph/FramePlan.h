// What Compile decides for one frame: the kept passes in order, the images to create, every barrier
// and the final submissions. Execution only plays it back.
#pragma once

#include <cstdint>
#include <vector>

#include "graph/FrameGraphImage.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanSemaphore;

struct ImageBarrier {
  FrameGraphImage image;
  vk::ImageLayout oldLayout = vk::ImageLayout::eUndefined;
  vk::ImageLayout newLayout = vk::ImageLayout::eUndefined;
  vk::PipelineStageFlags srcStage;
  vk::PipelineStageFlags dstStage;
  vk::AccessFlags srcAccess;
  vk::AccessFlags dstAccess;
  vk::ImageAspectFlags aspect;
  uint32_t srcFamily = VK_QUEUE_FAMILY_IGNORED;
  uint32_t dstFamily = VK_QUEUE_FAMILY_IGNORED;
  bool operator==(const ImageBarrier&) const = default;
};

struct PassPlan {
  // Position in the graph's kept pass list.
  size_t pass = 0;
  // Transient images first written by this pass, created before its barriers.
  std::vector<FrameGraphImage> createImages;
  // Recorded into the early transition buffer when the pass asked for one, else the graphics buffer.
  std::vector<ImageBarrier> barriers;
  bool earlyTransitions = false;
  // Stage at which the pass's submission waits on its wait semaphores.
  vk::PipelineStageFlags waitStage = vk::PipelineStageFlagBits::eAllCommands;
};

struct FinalPlan {
  // Outputs no kept pass drew into (or, when a failed frame gives its images back, every output): each
  // is cleared to opaque black at the start of the final command buffer, so it still leaves the frame
  // in its final layout with its semaphore signalled.
  std::vector<FrameGraphImage> clears;
  // On a graphics command buffer after the last pass; empty when nothing needs returning or presenting.
  std::vector<ImageBarrier> barriers;
  std::vector<VulkanSemaphore*> graphicsSignals;
  // Outputs handed to the transfer queue: acquire barriers, and per output the semaphore waited for
  // and the render-done semaphore signalled. The fence goes with the transfer submission then.
  std::vector<ImageBarrier> acquireBarriers;
  std::vector<VulkanSemaphore*> transferWaits;
  std::vector<VulkanSemaphore*> transferSignals;
  vk::PipelineStageFlags transferWaitStage = vk::PipelineStageFlagBits::eAllCommands;
};

struct FramePlan {
  std::vector<PassPlan> passes;
  FinalPlan final;
};

}  // namespace vorn
