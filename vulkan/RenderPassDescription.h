// The attachments of a render pass: colour attachments in order and an optional depth attachment.
#pragma once

#include <vector>

#include "vulkan/VulkanHpp.h"

namespace vorn {

// The layout is the one the attachment has before and after the pass.
struct AttachmentDescription {
  vk::Format format = vk::Format::eUndefined;
  vk::ImageLayout layout = vk::ImageLayout::eUndefined;
  vk::AttachmentLoadOp loadOp = vk::AttachmentLoadOp::eLoad;
  bool operator==(const AttachmentDescription&) const = default;
};

static_assert(sizeof(AttachmentDescription) == 12);

struct RenderPassDescription {
  std::vector<AttachmentDescription> colour;
  AttachmentDescription depth;
  bool hasDepth = false;
  bool operator==(const RenderPassDescription&) const = default;
};

}  // namespace vorn
