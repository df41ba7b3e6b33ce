// A frame context: reset waits for the frame that last used it.
#include "framework/engine/FrameContext.h"

#include "engine/managers/TransientAllocator.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/VulkanFrameGraphDevice.h"

namespace vorn {

// Members are built in dependency order: the graph device uses the allocator, and the graph uses
// the graph device and the blackboard.
FrameContext::FrameContext(const VulkanDevice& device, const RendererManagers& managers)
    : allocator_(std::make_unique<TransientAllocator>(device, *managers.buffers, *managers.pipelines)),
      blackboard_(std::make_unique<FrameBlackboard>()),
      graphDevice_(std::make_unique<VulkanFrameGraphDevice>(device, managers, *allocator_)),
      graph_(std::make_unique<FrameGraph>(*graphDevice_, *blackboard_)) {}

FrameContext::~FrameContext() {
  // The graph is reset while everything it refers to still exists, then each member is dropped
  // before the ones it was built on.
  graph_->Reset();
  graph_.reset();
  graphDevice_.reset();
  blackboard_.reset();
  allocator_.reset();
}

void FrameContext::Reset() {
  graph_->Reset();
  blackboard_->Reset();
  TransientAllocator* allocator = allocator_.get();
  // Clearing the blackboard dropped the allocator pointer, so it is stored again on every reset.
  blackboard_->Set(allocator);
  allocator_->Reset();
}

}  // namespace vorn
