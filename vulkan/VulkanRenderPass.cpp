// Render pass creation: attachment layouts follow the load operation; no subpass dependencies.
#include "vulkan/VulkanRenderPass.h"

#include "platform/Log.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

namespace {
// For colour attachments the stencil operations are don't-care. For depth they follow the colour
// load operation, and stencil is always stored.
vk::AttachmentDescription Describe(const AttachmentDescription& attachment, bool depth) {
  // Loading keeps the contents, so the pass must start in the layout they are in.
  const vk::ImageLayout initial =
      attachment.loadOp == vk::AttachmentLoadOp::eLoad ? attachment.layout : vk::ImageLayout::eUndefined;
  // Colour and depth are always stored, and the pass ends in `attachment.layout`. For example,
  // with eClear the initial layout is undefined and the old contents are discarded.
  return vk::AttachmentDescription(
      {}, attachment.format, vk::SampleCountFlagBits::e1, attachment.loadOp, vk::AttachmentStoreOp::eStore,
      depth ? attachment.loadOp : vk::AttachmentLoadOp::eDontCare,
      depth ? vk::AttachmentStoreOp::eStore : vk::AttachmentStoreOp::eDontCare, initial, attachment.layout);
}
}  // namespace

std::vector<vk::AttachmentDescription> VulkanRenderPass::Attachments(const RenderPassDescription& description) {
  std::vector<vk::AttachmentDescription> attachments;
  // Colour attachments come first, so the depth attachment's index equals the colour count, which
  // is what depthReference uses.
  for (const AttachmentDescription& colour : description.colour) attachments.push_back(Describe(colour, false));
  if (description.hasDepth) attachments.push_back(Describe(description.depth, true));
  return attachments;
}

std::unique_ptr<VulkanRenderPass> VulkanRenderPass::Create(const VulkanDevice& device,
                                                           const RenderPassDescription& description) {
  const std::vector<vk::AttachmentDescription> attachments = Attachments(description);
  std::vector<vk::AttachmentReference> colourReferences;
  // During the subpass, colour attachment i is used at index i in the colour-attachment-optimal
  // layout.
  for (uint32_t i = 0; i < description.colour.size(); ++i)
    colourReferences.emplace_back(i, vk::ImageLayout::eColorAttachmentOptimal);
  // This reference is built even without depth, but the subpass points at it only when hasDepth is
  // set.
  const vk::AttachmentReference depthReference(static_cast<uint32_t>(description.colour.size()),
                                               vk::ImageLayout::eDepthStencilAttachmentOptimal);
  // The subpass has no input, resolve or preserve attachments.
  vk::SubpassDescription subpass({}, vk::PipelineBindPoint::eGraphics, {}, colourReferences, {},
                                 description.hasDepth ? &depthReference : nullptr);
  const vk::RenderPassCreateInfo info({}, attachments, subpass);
  vk::RenderPass handle;
  const vk::Result result = device.Handle().createRenderPass(&info, nullptr, &handle);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed creating render pass with " << attachments.size()
                                                   << " attachments, error: " << vk::to_string(result));
    return nullptr;
  }
  // The object keeps its own copy of the description.
  return std::unique_ptr<VulkanRenderPass>(new VulkanRenderPass(device, description, handle));
}

VulkanRenderPass::~VulkanRenderPass() { device_.Handle().destroyRenderPass(handle_); }

}  // namespace vorn
