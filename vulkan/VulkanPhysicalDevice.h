// One usable GPU as found when the instance was created: properties, features, families, memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vulkan/VertexAttributeType.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanInstance;

struct QueueRoles {
  std::optional<uint32_t> graphics;
  std::optional<uint32_t> compute;
  std::optional<uint32_t> transfer;
};

// A plain record so device choice can be tested on made-up devices; the chained structures are
// copied out with their next pointers cleared.
struct VulkanPhysicalDevice {
  VulkanInstance* instance = nullptr;
  vk::PhysicalDevice handle;
  vk::PhysicalDeviceProperties properties;
  vk::PhysicalDeviceIDProperties idProperties;
  vk::PhysicalDeviceMaintenance3Properties maintenance3;
  vk::PhysicalDeviceFeatures features;
  std::optional<vk::PhysicalDeviceHostQueryResetFeatures> hostQueryReset;
  std::vector<vk::QueueFamilyProperties> queueFamilies;
  vk::PhysicalDeviceMemoryProperties memoryProperties;
  std::vector<vk::LayerProperties> layers;
  std::vector<vk::ExtensionProperties> extensions;
  std::optional<uint32_t> graphicsFamily;
  std::optional<uint32_t> computeFamily;
  std::optional<uint32_t> transferFamily;
  // Buffer features of every vertex attribute format, read once here so choosing a device needs no
  // further driver calls.
  std::array<vk::FormatFeatureFlags, kVertexAttributeTypeCount> vertexFormatBufferFeatures{};

  std::string Name() const { return properties.deviceName.data(); }
  bool HasLayer(std::string_view name) const;
  bool HasExtension(std::string_view name) const;
  // Total size of the heaps flagged device-local.
  uint64_t DeviceLocalMemory() const;

  // Logs and gathers every device that meets the version floor; nullopt when enumeration failed.
  static std::optional<std::vector<VulkanPhysicalDevice>> Enumerate(VulkanInstance* instance, vk::Instance handle);
  static QueueRoles AssignQueueRoles(const std::vector<vk::QueueFamilyProperties>& families);
  // "{ Graphics | Transfer }" style, naming only Graphics, Compute, Transfer, SparseBinding and
  // Protected ("{}" when none of them is set); Vulkan-Hpp's own text also names newer bits.
  static std::string QueueFlagText(vk::QueueFlags flags);

  enum class VersionVerdict { Accepted, TooHigh, TooLow };
  static VersionVerdict CheckApiVersion(uint32_t apiVersion);
};

}  // namespace vorn
