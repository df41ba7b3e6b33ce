// A framebuffer: the image views a render pass draws into, at one size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vulkan/RenderPassDescription.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;
class VulkanRenderPass;

struct FramebufferDescription {
  uint32_t width = 0;
  uint32_t height = 0;
  RenderPassDescription renderPass;
  std::vector<vk::ImageView> colourViews;  // in attachment order
  vk::ImageView depthView;
};

class VulkanFramebuffer {
 public:
  // Null after one error line. A pass with depth needs a depth view; without depth none is used.
  static std::unique_ptr<VulkanFramebuffer> Create(const VulkanDevice& device, const VulkanRenderPass& renderPass,
                                                   const FramebufferDescription& description);
  ~VulkanFramebuffer();
  VulkanFramebuffer(const VulkanFramebuffer&) = delete;
  VulkanFramebuffer& operator=(const VulkanFramebuffer&) = delete;

  const FramebufferDescription& Description() const { return description_; }
  vk::Framebuffer Handle() const { return handle_; }

 private:
  VulkanFramebuffer(const VulkanDevice& device, const FramebufferDescription& description, vk::Framebuffer handle)
      : device_(device), description_(description), handle_(handle) {}
  const VulkanDevice& device_;
  FramebufferDescription description_;
  vk::Framebuffer handle_;
};

}  // namespace vorn
