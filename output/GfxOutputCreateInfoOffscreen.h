// The description of an offscreen output: a ring of images of one size that nobody shows.
#pragma once

#include <cstdint>

#include "output/GfxOutputCreateInfo.h"
#include "output/GfxOutputHandles.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class GfxOutputCreateInfoOffscreen : public GfxOutputCreateInfo {
 public:
  std::unique_ptr<GfxOutput> CreateOutput(VulkanDevice& device) override;

  GfxOutputTypeHandle outputType;
  uint32_t width = 1280;
  uint32_t height = 720;
  // The display's swapchain format, so both outputs render the same way.
  vk::Format format = vk::Format::eB8G8R8A8Unorm;
  // Images rendered in turn; two let one frame render while the last one is read.
  uint32_t imageCount = 2;
};

}  // namespace vorn
