// What the caller asks of a logical device: queue capabilities, layers, extensions and features.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vulkan/VulkanHpp.h"

namespace vorn {

struct DeviceRequirements {
  vk::QueueFlags queueFlags;
  std::vector<std::string> requiredLayers;
  std::vector<std::string> optionalLayers;
  std::vector<std::string> requiredExtensions;
  std::vector<std::string> optionalExtensions;
  vk::PhysicalDeviceFeatures requiredFeatures;
  vk::PhysicalDeviceFeatures optionalFeatures;

  // Appends to the required extensions unless present, and removes the name from the optional ones.
  void RequireExtension(std::string_view name);
  // Appends to the optional extensions unless the name is already in either list.
  void AddOptionalExtension(std::string_view name);
  void AddRequiredFeatures(const vk::PhysicalDeviceFeatures& features);
  void AddOptionalFeatures(const vk::PhysicalDeviceFeatures& features);
};

// The core feature set as its 55 booleans, for member-wise checks.
namespace DeviceFeatures {
constexpr size_t kCount = sizeof(vk::PhysicalDeviceFeatures) / sizeof(vk::Bool32);
const vk::Bool32* Members(const vk::PhysicalDeviceFeatures& features);
vk::Bool32* Members(vk::PhysicalDeviceFeatures& features);
vk::PhysicalDeviceFeatures Or(const vk::PhysicalDeviceFeatures& a, const vk::PhysicalDeviceFeatures& b);
vk::PhysicalDeviceFeatures And(const vk::PhysicalDeviceFeatures& a, const vk::PhysicalDeviceFeatures& b);
// True when every member that is true in `wanted` is true in `offered`.
bool Covers(const vk::PhysicalDeviceFeatures& offered, const vk::PhysicalDeviceFeatures& wanted);
}  // namespace DeviceFeatures

}  // namespace vorn
