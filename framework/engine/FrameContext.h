// One frame in flight: its transient allocator, blackboard and frame graph.
#pragma once

#include <memory>

#include "graph/RenderPassRenderer.h"

namespace vorn {

class FrameBlackboard;
class FrameGraph;
class TransientAllocator;
class VulkanDevice;
class VulkanFrameGraphDevice;

class FrameContext {
 public:
  FrameContext(const VulkanDevice& device, const RendererManagers& managers);
  // Waits for the frame's GPU work first.
  ~FrameContext();
  FrameContext(const FrameContext&) = delete;
  FrameContext& operator=(const FrameContext&) = delete;

  // Waits for the context's previous frame (the graph's reset waits for its fence), then clears the
  // blackboard, stores the TransientAllocator* in it and resets the allocator.
  void Reset();

  FrameGraph& Graph() { return *graph_; }
  FrameBlackboard& Blackboard() { return *blackboard_; }
  TransientAllocator& Allocator() { return *allocator_; }

 private:
  std::unique_ptr<TransientAllocator> allocator_;
  std::unique_ptr<FrameBlackboard> blackboard_;
  std::unique_ptr<VulkanFrameGraphDevice> graphDevice_;
  std::unique_ptr<FrameGraph> graph_;
};

}  // namespace vorn
