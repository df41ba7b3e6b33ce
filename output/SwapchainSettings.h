// The two presentation choices a display output hands to its swapchain.
#pragma once

#include <cstdint>

namespace vorn {

struct SwapchainSettings {
  uint8_t vsync = 1;
  uint8_t noTearing = 1;
};

}  // namespace vorn
