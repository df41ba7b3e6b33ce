// Who the program is: names the per-user data folder and the Vulkan application.
#pragma once

#include <cstdint>
#include <string>

namespace vorn {

struct ApplicationIdentity {
  std::string organisation;
  std::string applicationName;
  uint8_t versionMajor = 0;
  uint8_t versionMinor = 0;
  uint16_t versionPatch = 0;
  uint32_t build = 0;
};

}  // namespace vorn
