// The swapchain's choices of format, present mode, extent and image count, apart from any surface.
#pragma once

#include <cstdint>
#include <vector>

#include "output/SwapchainSettings.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class Logger;

class SwapchainChoices {
 public:
  // B8G8R8A8_UNORM with sRGB non-linear when offered, else the first entry (with a warning).
  // The list must not be empty.
  static vk::SurfaceFormatKHR ChooseFormat(const std::vector<vk::SurfaceFormatKHR>& formats, Logger* logger);
  static vk::PresentModeKHR DesiredPresentMode(const SwapchainSettings& settings);
  // The desired mode when offered, else FIFO (with a warning).
  static vk::PresentModeKHR ChoosePresentMode(const std::vector<vk::PresentModeKHR>& modes,
                                              const SwapchainSettings& settings, Logger* logger);
  // The current extent, or the minimum one when the surface leaves it undefined. A minimised
  // window has no area, whatever the surface reports.
  static vk::Extent2D ChooseExtent(const vk::SurfaceCapabilitiesKHR& capabilities, bool minimised);
  // One more than the minimum, within the maximum when there is one.
  static uint32_t ChooseImageCount(const vk::SurfaceCapabilitiesKHR& capabilities);
};

}  // namespace vorn
