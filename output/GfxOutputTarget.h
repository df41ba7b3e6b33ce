// What an output hands the frame: the image to render into and how to leave it.
#pragma once

#include <cstdint>

#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanImage;
class VulkanSemaphore;

struct GfxOutputTarget {
  VulkanImage* image = nullptr;
  // The frame's rendering signals it; presentation waits for it.
  VulkanSemaphore* semaphore = nullptr;
  // The layout the image must have when the frame is done.
  vk::ImageLayout finalLayout = vk::ImageLayout::eUndefined;
  uint32_t presentFamily = 0;
  float uiScale = 0.0f;
  // False: skip this output in this frame.
  bool valid = false;
};

}  // namespace vorn
