// The frame graph's record of one reserved command buffer: the render pass, pipeline and render area
// currently in force, so the renderer can describe pipelines and reset the dynamic state.
#pragma once

#include <vector>

#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanCommandBuffer;
class VulkanFramebuffer;
class VulkanPipeline;
class VulkanRenderPass;

class PassCommandBuffer {
 public:
  explicit PassCommandBuffer(VulkanCommandBuffer& commandBuffer) : commandBuffer_(commandBuffer) {}

  // The render area is the framebuffer's size. One clear value per colour view (missing ones are zero)
  // and, with a depth attachment, depth 1.0 / stencil 0 whatever the caller passes.
  void BeginRenderPass(const VulkanRenderPass& renderPass, const VulkanFramebuffer& framebuffer,
                       const std::vector<vk::ClearValue>& clearValues);
  // Viewport and scissor are reset to the render area.
  void BindPipeline(const VulkanPipeline& pipeline);
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  // Ends the current render pass and forgets it.
  void EndRenderPass();

  // The values BeginRenderPass hands to the device, for the given framebuffer.
  static std::vector<vk::ClearValue> ClearValuesFor(const VulkanFramebuffer& framebuffer,
                                                    const std::vector<vk::ClearValue>& clearValues);
  // The same into a list whose storage the caller keeps.
  static void ClearValuesFor(const VulkanFramebuffer& framebuffer, const std::vector<vk::ClearValue>& clearValues,
                             std::vector<vk::ClearValue>& values);

  VulkanCommandBuffer& CommandBuffer() const { return commandBuffer_; }
  vk::CommandBuffer Handle() const;
  const VulkanRenderPass* CurrentRenderPass() const { return renderPass_; }
  const VulkanPipeline* CurrentPipeline() const { return pipeline_; }
  const vk::Rect2D& RenderArea() const { return renderArea_; }

 private:
  VulkanCommandBuffer& commandBuffer_;
  const VulkanRenderPass* renderPass_ = nullptr;
  const VulkanPipeline* pipeline_ = nullptr;
  vk::Rect2D renderArea_;
};

}  // namespace vorn
