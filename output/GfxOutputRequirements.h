// What the Vulkan instance and device must offer so display outputs can present.
#pragma once

#include "vulkan/DeviceRequirements.h"
#include "vulkan/InstanceRequirements.h"

namespace vorn {

class GfxOutputRequirements {
 public:
  // Main thread. Requires the platform's surface extensions; false (nothing added) when the
  // platform has no windows, such as without a display server.
  static bool AddInstanceExtensions(InstanceRequirements& requirements);
  // Requires the swapchain extension.
  static void AddDeviceExtensions(DeviceRequirements& requirements) {
    requirements.RequireExtension(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  }
};

}  // namespace vorn
