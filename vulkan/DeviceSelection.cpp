// Rejection checks and preference order for opening a device; pure over the device records.
#include "vulkan/DeviceSelection.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/Log.h"

namespace vorn::DeviceSelection {

namespace {

// Each char is cast to unsigned char first, because std::tolower on a negative char value is
// undefined.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A case-insensitive substring test anywhere in the name, so "My Quadro X" and "gtx" both count.
bool HasMarkerName(const VulkanPhysicalDevice& device) {
  const std::string name = Lower(device.Name());
  return name.find("gtx") != std::string::npos || name.find("quadro") != std::string::npos;
}

// The union of flags over families that have at least one queue; a family reporting zero queues
// adds nothing.
vk::QueueFlags OfferedQueueFlags(const VulkanPhysicalDevice& device) {
  vk::QueueFlags flags;
  for (const vk::QueueFamilyProperties& family : device.queueFamilies)
    if (family.queueCount > 0) flags |= family.queueFlags;
  return flags;
}

}  // namespace

// ByName is exact and case-sensitive; ByIdentity needs both the driver and device UUIDs to match
// byte for byte over VK_UUID_SIZE bytes.
bool Matches(const VulkanPhysicalDevice& device, const DeviceMatch& match) {
  if (match.kind == DeviceMatch::ByName) return device.Name() == match.name;
  return std::memcmp(device.idProperties.driverUUID.data(), match.driverUUID.data(), VK_UUID_SIZE) == 0 &&
         std::memcmp(device.idProperties.deviceUUID.data(), match.deviceUUID.data(), VK_UUID_SIZE) == 0;
}

std::string RejectionReason(const VulkanPhysicalDevice& device, const DeviceRequirements& requirements,
                            const DeviceMatch* match) {
  // The required flags may be spread across families: graphics in one family and compute in
  // another satisfy a graphics|compute requirement. Empty required flags always pass.
  if ((OfferedQueueFlags(device) & requirements.queueFlags) != requirements.queueFlags)
    return "' to be opened because it does not support all required queue families.";
  // Every recorded vertex format must support vertex-buffer use; only the first failing check's
  // reason is returned, so check order decides the logged message.
  for (const vk::FormatFeatureFlags& features : device.vertexFormatBufferFeatures)
    if (!(features & vk::FormatFeatureFlagBits::eVertexBuffer))
      return "' to be opened because it does not support all required vertex attribute types.";
  // A null match lets every device through this check.
  if (match && !Matches(device, *match)) return "' to be opened because it doesn't match the chosen device.";
  for (const std::string& layer : requirements.requiredLayers)
    if (!device.HasLayer(layer)) return "' to be opened because it does not support all required layers.";
  for (const std::string& extension : requirements.requiredExtensions)
    if (!device.HasExtension(extension)) return "' to be opened because it does not support all required extensions.";
  if (!DeviceFeatures::Covers(device.features, requirements.requiredFeatures))
    return "' to be opened because it does not support all required features.";
  return {};
}

// Example: an integrated device with 8 GiB against a discrete one with 2 GiB puts the discrete one
// first, since memory is compared only when type and name marker agree. Equal on all three keys
// gives false both ways, as stable_sort requires.
bool ComesBefore(const VulkanPhysicalDevice& a, const VulkanPhysicalDevice& b) {
  const bool aDiscrete = a.properties.deviceType == vk::PhysicalDeviceType::eDiscreteGpu;
  const bool bDiscrete = b.properties.deviceType == vk::PhysicalDeviceType::eDiscreteGpu;
  if (aDiscrete != bDiscrete) return aDiscrete;
  const bool aMarker = HasMarkerName(a), bMarker = HasMarkerName(b);
  if (aMarker != bMarker) return aMarker;
  return a.DeviceLocalMemory() > b.DeviceLocalMemory();
}

// The returned pointers point into `devices` and stay valid only as long as that vector is neither
// changed nor destroyed.
std::vector<const VulkanPhysicalDevice*> Candidates(const std::vector<VulkanPhysicalDevice>& devices,
                                                    const DeviceRequirements& requirements, const DeviceMatch* match) {
  std::vector<const VulkanPhysicalDevice*> candidates;
  for (const VulkanPhysicalDevice& device : devices) {
    const std::string reason = RejectionReason(device, requirements, match);
    if (reason.empty())
      candidates.push_back(&device);
    else
      VORN_WARN("Not allowing '" << device.Name() << reason);
  }
  // Stable, so devices that compare equal keep their enumeration order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const VulkanPhysicalDevice* a, const VulkanPhysicalDevice* b) { return ComesBefore(*a, *b); });
  // Empty when every device was rejected.
  return candidates;
}

}  // namespace vorn::DeviceSelection
