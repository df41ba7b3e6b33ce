// The interface every pass implements; the frame graph drives it through a fixed sequence of calls.
#pragma once

namespace vorn {

class FrameBlackboard;
class PassBuilder;
class RenderPassRenderer;
class VulkanCommandBuffer;

// Owned by whoever made it; the graph refers to it for one frame only.
class RenderPass {
 public:
  virtual ~RenderPass() = default;
  // Called at once inside FrameGraph::AddPass: declare inputs, outputs and semaphores here.
  virtual void Setup(PassBuilder& builder, FrameBlackboard& blackboard) = 0;
  // After the pass's images are prepared, before its render pass begins.
  virtual void PreRender(VulkanCommandBuffer& commandBuffer, FrameBlackboard& blackboard) {
    static_cast<void>(commandBuffer);
    static_cast<void>(blackboard);
  }
  // Inside the render pass: draw-time commands only.
  virtual void Render(RenderPassRenderer& renderer, FrameBlackboard& blackboard) = 0;
  // After the render pass ends, before the command buffer ends.
  virtual void PostRender(VulkanCommandBuffer& commandBuffer, FrameBlackboard& blackboard) {
    static_cast<void>(commandBuffer);
    static_cast<void>(blackboard);
  }
  // Once the pass's commands are on the queue, so what they signal will be signalled. Never called for a
  // pass whose submission failed or did not happen.
  virtual void AfterSubmit(FrameBlackboard& blackboard) { static_cast<void>(blackboard); }
  // Once the frame's last graphics submission, which signals the pass's frame-end semaphores, is on the
  // queue. Only for a pass whose own submission went out too.
  virtual void AfterFrameSubmit(FrameBlackboard& blackboard) { static_cast<void>(blackboard); }
};

}  // namespace vorn
