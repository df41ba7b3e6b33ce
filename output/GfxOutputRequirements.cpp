// Device side of the presentation requirements; the instance side is the platform's.
#include "output/GfxOutputRequirements.h"

namespace vorn {

void GfxOutputRequirements::AddDeviceExtensions(DeviceRequirements& requirements) {
  requirements.RequireExtension(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
}

}  // namespace vorn
