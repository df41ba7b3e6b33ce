// Which physical device the caller wants: by exact name, or by the OpenGL driver and device UUIDs.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vorn {

struct DeviceMatch {
  enum Kind : uint32_t { ByName = 0, ByIdentity = 1 };
  Kind kind = ByName;
  std::string name;
  std::array<uint8_t, 16> driverUUID{};
  std::array<uint8_t, 16> deviceUUID{};
};

}  // namespace vorn
