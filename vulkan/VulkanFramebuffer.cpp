// Framebuffer creation: the depth view goes in exactly when the render pass has a depth attachment.
#include "vulkan/VulkanFramebuffer.h"

#include "platform/Log.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanRenderPass.h"

namespace vorn {

std::unique_ptr<VulkanFramebuffer> VulkanFramebuffer::Create(const VulkanDevice& device,
                                                             const VulkanRenderPass& renderPass,
                                                             const FramebufferDescription& description) {
  std::vector<vk::ImageView> attachments = description.colourViews;
  // The view list must line up with the pass's attachments: a stray depth view would be one too
  // many, a missing one one too few.
  if (description.renderPass.hasDepth) {
    if (!description.depthView) {
      VORN_ERROR("Failed creating framebuffer with "
                 << attachments.size() + 1 << " attachments, the render pass has depth but no depth view was given.");
      return nullptr;
    }
    attachments.push_back(description.depthView);
  }
  const vk::FramebufferCreateInfo info({}, renderPass.Handle(), attachments, description.width, description.height, 1);
  vk::Framebuffer handle;
  const vk::Result result = device.Handle().createFramebuffer(&info, nullptr, &handle);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed creating framebuffer with " << attachments.size()
                                                   << " attachments, error: " << vk::to_string(result));
    return nullptr;
  }
  return std::unique_ptr<VulkanFramebuffer>(new VulkanFramebuffer(device, description, handle));
}

VulkanFramebuffer::~VulkanFramebuffer() { device_.Handle().destroyFramebuffer(handle_); }

}  // namespace vorn
