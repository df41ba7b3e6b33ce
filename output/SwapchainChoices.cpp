// Surface format, present mode, extent and image count choices with their log lines.
#include "output/SwapchainChoices.h"

#include <algorithm>

#include "platform/Log.h"

namespace vorn {

// A single undefined entry means the surface accepts any format, so the preferred one is used.
// Otherwise the preferred one is used when listed, and failing that the first entry.
vk::SurfaceFormatKHR SwapchainChoices::ChooseFormat(const std::vector<vk::SurfaceFormatKHR>& formats, Logger* logger) {
  const vk::SurfaceFormatKHR preferred{vk::Format::eB8G8R8A8Unorm, vk::ColorSpaceKHR::eSrgbNonlinear};
  if (formats.size() == 1 && formats[0].format == vk::Format::eUndefined) {
    VORN_LOG_TO(logger, LogInfo, "GPU has no preference, selecting preferred format.");
    return preferred;
  }
  if (std::find(formats.begin(), formats.end(), preferred) != formats.end()) {
    VORN_LOG_TO(logger, LogInfo, "Preferred format is supported.");
    return preferred;
  }
  const vk::SurfaceFormatKHR first = formats.front();
  VORN_LOG_TO(logger, LogWarning,
              "Preferred format not supported, using format " << vk::to_string(first.format) << " and colorspace "
                                                              << vk::to_string(first.colorSpace) << ".");
  return first;
}

// vsync with noTearing gives Fifo; vsync alone gives FifoRelaxed; noTearing alone gives Mailbox;
// neither gives Immediate.
vk::PresentModeKHR SwapchainChoices::DesiredPresentMode(const SwapchainSettings& settings) {
  if (settings.vsync) return settings.noTearing ? vk::PresentModeKHR::eFifo : vk::PresentModeKHR::eFifoRelaxed;
  return settings.noTearing ? vk::PresentModeKHR::eMailbox : vk::PresentModeKHR::eImmediate;
}

vk::PresentModeKHR SwapchainChoices::ChoosePresentMode(const std::vector<vk::PresentModeKHR>& modes,
                                                       const SwapchainSettings& settings, Logger* logger) {
  const vk::PresentModeKHR desired = DesiredPresentMode(settings);
  if (std::find(modes.begin(), modes.end(), desired) != modes.end()) {
    VORN_LOG_TO(logger, LogInfo, "Desired present mode is available, using " << vk::to_string(desired));
    return desired;
  }
  VORN_LOG_TO(logger, LogWarning,
              "Preferred present mode (" << vk::to_string(desired) << ") is not available, falling back to "
                                         << "Fifo");
  // Fifo is the fallback because Vulkan requires every surface to support it.
  return vk::PresentModeKHR::eFifo;
}

vk::Extent2D SwapchainChoices::ChooseExtent(const vk::SurfaceCapabilitiesKHR& capabilities, bool minimised) {
  // A minimised window gets a 0 x 0 extent.
  if (minimised) return vk::Extent2D{0, 0};
  // A current width of 0xFFFFFFFF means the surface lets the swapchain pick its size; the minimum
  // extent is used then.
  if (capabilities.currentExtent.width == 0xFFFFFFFFu) return capabilities.minImageExtent;
  return capabilities.currentExtent;
}

uint32_t SwapchainChoices::ChooseImageCount(const vk::SurfaceCapabilitiesKHR& capabilities) {
  // One image above the minimum, capped by the maximum, where a maximum of 0 means no cap: min 2
  // and max 0 give 3, and min 3 and max 3 give 3.
  uint32_t count = capabilities.minImageCount + 1;
  if (capabilities.maxImageCount != 0 && count > capabilities.maxImageCount) count = capabilities.maxImageCount;
  return count;
}

}  // namespace vorn
