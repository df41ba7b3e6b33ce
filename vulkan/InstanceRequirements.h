// What the caller asks of the Vulkan instance: layers and extensions, each required or optional.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// One message from the validation layers. Severity uses the debug-utils severity bits.
struct InstanceDebugMessage {
  uint32_t severity = 0;
  uint32_t types = 0;
  std::string text;
};

struct InstanceRequirements {
  std::vector<std::string> requiredLayers;
  std::vector<std::string> optionalLayers;
  std::vector<std::string> requiredExtensions;
  std::vector<std::string> optionalExtensions;

  // Debugging aids the application leaves empty; tests set them. A callback makes the instance
  // require "VK_EXT_debug_utils" and route every layer message to it for the instance's whole life.
  std::function<void(const InstanceDebugMessage&)> debugCallback;
  // Turns on the validation layer's synchronisation checks (requires "VK_EXT_validation_features").
  bool synchronizationValidation = false;

  // Appends to the required extensions unless present, and removes the name from the optional ones.
  void RequireExtension(std::string_view name);
};

}  // namespace vorn
