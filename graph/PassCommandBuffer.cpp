// Begins render passes and binds pipelines on a pass's command buffer, keeping the state the renderer needs.
#include "graph/PassCommandBuffer.h"

#include <algorithm>

#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanFramebuffer.h"
#include "vulkan/VulkanPipeline.h"
#include "vulkan/VulkanRenderPass.h"

namespace vorn {

// Every command goes to the wrapped buffer's handle, fetched anew on each call.
vk::CommandBuffer PassCommandBuffer::Handle() const { return commandBuffer_.Handle(); }

std::vector<vk::ClearValue> PassCommandBuffer::ClearValuesFor(const VulkanFramebuffer& framebuffer,
                                                              const std::vector<vk::ClearValue>& clearValues) {
  std::vector<vk::ClearValue> values;
  ClearValuesFor(framebuffer, clearValues, values);
  return values;
}

void PassCommandBuffer::ClearValuesFor(const VulkanFramebuffer& framebuffer,
                                       const std::vector<vk::ClearValue>& clearValues,
                                       std::vector<vk::ClearValue>& values) {
  const FramebufferDescription& description = framebuffer.Description();
  // The list is sized by the framebuffer's colour views, not by the caller. With two views and
  // three caller values the third is dropped; with two views and one value the second becomes
  // zero.
  values.assign(description.colourViews.size(), vk::ClearValue{});
  std::copy_n(clearValues.begin(), std::min(clearValues.size(), values.size()), values.begin());
  if (description.renderPass.hasDepth) values.push_back(vk::ClearDepthStencilValue(1.0f, 0));
}

void PassCommandBuffer::BeginRenderPass(const VulkanRenderPass& renderPass, const VulkanFramebuffer& framebuffer,
                                        const std::vector<vk::ClearValue>& clearValues) {
  const FramebufferDescription& description = framebuffer.Description();
  // Stored before the begin so that later BindPipeline calls reset viewport and scissor to this
  // same area.
  renderArea_ = vk::Rect2D({0, 0}, {description.width, description.height});
  // A thread's begins reuse one list: render passes begin every frame.
  thread_local std::vector<vk::ClearValue> values;
  // Vulkan reads the clear values during the begin call, so the next begin on this thread may
  // overwrite the list.
  ClearValuesFor(framebuffer, clearValues, values);
  const vk::RenderPassBeginInfo info(renderPass.Handle(), framebuffer.Handle(), renderArea_,
                                     static_cast<uint32_t>(values.size()), values.data());
  Handle().beginRenderPass(info, vk::SubpassContents::eInline);
  renderPass_ = &renderPass;
}

void PassCommandBuffer::EndRenderPass() {
  Handle().endRenderPass();
  // The pipeline and render area stay as they were; only the render pass is forgotten.
  renderPass_ = nullptr;
}

void PassCommandBuffer::BindPipeline(const VulkanPipeline& pipeline) {
  Handle().bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline.Handle());
  // Viewport and scissor are set right after each bind, so a new pipeline never draws with a
  // viewport left behind by earlier work.
  SetViewport(renderArea_.offset.x, renderArea_.offset.y, static_cast<int32_t>(renderArea_.extent.width),
              static_cast<int32_t>(renderArea_.extent.height));
  Handle().setScissor(0, 1, &renderArea_);
  pipeline_ = &pipeline;
}

void PassCommandBuffer::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  // The depth range is always 0 to 1; only the rectangle comes from the caller.
  const vk::Viewport viewport(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                              static_cast<float>(height), 0.0f, 1.0f);
  Handle().setViewport(0, 1, &viewport);
}

}  // namespace vorn
