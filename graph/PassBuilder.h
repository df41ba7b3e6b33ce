// Given to a pass's Setup: every declaration goes to that pass's record in the frame graph.
#pragma once

#include <cstddef>
#include <optional>

#include "engine/managers/EngineHandles.h"
#include "graph/FrameGraphImage.h"
#include "vulkan/ImageDescription.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class FrameGraph;

class PassBuilder {
 public:
  PassBuilder(FrameGraph& graph, size_t pass) : graph_(graph), pass_(pass) {}

  // A null or stale handle is accepted here and fails the frame when it is planned.
  void AddInput(FrameGraphImage image, vk::PipelineStageFlags stages, vk::ImageLayout layout);
  // A new transient image written by this pass and cleared to `clear`. Null after an error line for a
  // description that is not 2D. A size other than the pass's first output's stops the program.
  FrameGraphImage CreateOutput(const ImageDescription& description, const vk::ClearValue& clear,
                               vk::PipelineStageFlags stages, vk::ImageLayout layout);
  // An existing image written in the colour attachment layout. An unknown handle, a size other than the
  // first output's, or an image this pass already writes stops the program.
  void AddOutput(FrameGraphImage image, std::optional<vk::ClearValue> clear, vk::PipelineStageFlags stages);
  // An external input this pass writes outside its render pass (OpenGL draws into it); the pass leaves it
  // in the layout it was registered with. Passes reading it later keep this one from being culled.
  void AddSideOutput(FrameGraphImage image);
  void AddWaitSemaphore(const SemaphoreHandle& semaphore);
  void AddSignalSemaphore(const SemaphoreHandle& semaphore);
  // Signalled once the whole frame's graphics work is done, the reads of later passes included.
  void AddFrameEndSignal(const SemaphoreHandle& semaphore);
  FrameGraph& Graph() { return graph_; }

 private:
  FrameGraph& graph_;
  size_t pass_;
};

}  // namespace vorn
