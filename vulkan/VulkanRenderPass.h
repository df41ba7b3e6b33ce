// A render pass of one graphics subpass over the described colour and depth attachments.
#pragma once

#include <memory>
#include <vector>

#include "vulkan/RenderPassDescription.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;

class VulkanRenderPass {
 public:
  // Null after one error line.
  static std::unique_ptr<VulkanRenderPass> Create(const VulkanDevice& device, const RenderPassDescription& description);
  // The Vulkan attachment descriptions: colour ones in order, then depth when the pass has it.
  static std::vector<vk::AttachmentDescription> Attachments(const RenderPassDescription& description);
  ~VulkanRenderPass();
  VulkanRenderPass(const VulkanRenderPass&) = delete;
  VulkanRenderPass& operator=(const VulkanRenderPass&) = delete;

  const RenderPassDescription& Description() const { return description_; }
  vk::RenderPass Handle() const { return handle_; }

 private:
  VulkanRenderPass(const VulkanDevice& device, const RenderPassDescription& description, vk::RenderPass handle)
      : device_(device), description_(description), handle_(handle) {}
  const VulkanDevice& device_;
  RenderPassDescription description_;
  vk::RenderPass handle_;
};

}  // namespace vorn
