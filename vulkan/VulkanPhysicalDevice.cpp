// Physical device enumeration: the version floor, the property and feature chains, queue roles.
#include "vulkan/VulkanPhysicalDevice.h"

#include "platform/Log.h"
#include "vulkan/VulkanEnumeration.h"

namespace vorn {

namespace {

// Extension name that decides whether the host query reset feature structure is chained into the
// feature query.
constexpr const char* kHostQueryReset = "VK_EXT_host_query_reset";

// Builds the record of an accepted device; false when its layers or extensions cannot be listed.
bool ReadDevice(VulkanInstance* instance, vk::PhysicalDevice handle, VulkanPhysicalDevice& device) {
  // Steps run in a fixed order: families and memory, queue roles, layers, extensions, then
  // properties and features; the feature query needs the extension list already stored, because
  // HasExtension reads it.
  device.instance = instance;
  device.handle = handle;
  device.queueFamilies = handle.getQueueFamilyProperties();
  device.memoryProperties = handle.getMemoryProperties();
  VORN_INFO("Supported queue families:");
  {
    LogScope scope;
    for (const vk::QueueFamilyProperties& family : device.queueFamilies)
      VORN_INFO("-" << family.queueCount << "x " << VulkanPhysicalDevice::QueueFlagText(family.queueFlags)
                    << " timestampValidBits = " << family.timestampValidBits);
  }
  // Role indices refer into device.queueFamilies; a role stays empty when no family qualifies for
  // it.
  QueueRoles roles = VulkanPhysicalDevice::AssignQueueRoles(device.queueFamilies);
  device.graphicsFamily = roles.graphics;
  device.computeFamily = roles.compute;
  device.transferFamily = roles.transfer;

  // An empty result means the listing failed, and the whole device is rejected instead of being
  // kept without layers.
  auto layers = VulkanEnumeration::Layers(
      {"Enumerating device layers", "Device has no supported layers", "Device layer enumeration completed", true},
      [&] { return handle.enumerateDeviceLayerProperties(); });
  if (!layers) {
    VORN_WARN("Device skipped, enumerating layers failed.");
    return false;
  }
  device.layers = std::move(*layers);
  auto extensions =
      VulkanEnumeration::Extensions({"Enumerating device extensions", "Device has no supported extensions",
                                     "Device extension enumeration completed", true},
                                    [&] { return handle.enumerateDeviceExtensionProperties(); });
  if (!extensions) {
    VORN_WARN("Device skipped, enumerating extensions failed.");
    return false;
  }
  device.extensions = std::move(*extensions);

  VORN_INFO("Querying properties");
  // idProperties and maintenance3 are chained so one getProperties2 call fills all three
  // structures; the link is cleared afterwards so the record holds no pointer into its own fields,
  // which would go stale once the record is moved into the result vector.
  vk::PhysicalDeviceProperties2 properties2;
  properties2.pNext = &device.idProperties;
  device.idProperties.pNext = &device.maintenance3;
  handle.getProperties2(&properties2);
  device.properties = properties2.properties;
  device.idProperties.pNext = nullptr;

  VORN_INFO("Querying features");
  vk::PhysicalDeviceFeatures2 features2;
  // Chained only when the extension is listed, so hostQueryReset stays empty otherwise; it is
  // copied out with a null next pointer.
  vk::PhysicalDeviceHostQueryResetFeatures hostQueryReset;
  const bool hasHostQueryReset = device.HasExtension(kHostQueryReset);
  if (hasHostQueryReset) features2.pNext = &hostQueryReset;
  handle.getFeatures2(&features2);
  device.features = features2.features;
  if (hasHostQueryReset) {
    hostQueryReset.pNext = nullptr;
    device.hostQueryReset = hostQueryReset;
  }

  // Entry i holds the buffer features of VertexAttributeFormats()[i], so lookups must use the same
  // index order.
  const auto& formats = VertexAttributeFormats();
  for (size_t i = 0; i < formats.size(); ++i)
    device.vertexFormatBufferFeatures[i] = handle.getFormatProperties(formats[i]).bufferFeatures;
  return true;
}

}  // namespace

// Exact, case-sensitive linear search against the null-terminated names held in the fixed arrays.
bool VulkanPhysicalDevice::HasLayer(std::string_view name) const {
  for (const vk::LayerProperties& layer : layers)
    if (name == layer.layerName.data()) return true;
  return false;
}

bool VulkanPhysicalDevice::HasExtension(std::string_view name) const {
  for (const vk::ExtensionProperties& extension : extensions)
    if (name == extension.extensionName.data()) return true;
  return false;
}

// Memory types are ignored and each device-local heap counts once; heaps of 4 GiB and 256 MiB,
// both device-local, give 4.25 GiB.
uint64_t VulkanPhysicalDevice::DeviceLocalMemory() const {
  uint64_t total = 0;
  for (uint32_t i = 0; i < memoryProperties.memoryHeapCount; ++i)
    if (memoryProperties.memoryHeaps[i].flags & vk::MemoryHeapFlagBits::eDeviceLocal)
      total += memoryProperties.memoryHeaps[i].size;
  return total;
}

// The first matching bit opens with "{ " and each later one is joined with " | ", so " }" is
// appended only when a name was written; eCompute alone gives "{ Compute }".
std::string VulkanPhysicalDevice::QueueFlagText(vk::QueueFlags flags) {
  using Q = vk::QueueFlagBits;
  static const std::pair<Q, const char*> kNames[] = {{Q::eGraphics, "Graphics"},
                                                     {Q::eCompute, "Compute"},
                                                     {Q::eTransfer, "Transfer"},
                                                     {Q::eSparseBinding, "SparseBinding"},
                                                     {Q::eProtected, "Protected"}};
  std::string text;
  for (const auto& [bit, name] : kNames) {
    if (!(flags & bit)) continue;
    text += text.empty() ? "{ " : " | ";
    text += name;
  }
  return text.empty() ? "{}" : text + " }";
}

// Anything at or above 2.0.0 is TooHigh; below that the major must be 1 and the minor at least 1,
// so 1.0.x is TooLow and 1.3.x is Accepted.
VulkanPhysicalDevice::VersionVerdict VulkanPhysicalDevice::CheckApiVersion(uint32_t apiVersion) {
  if (apiVersion >= VK_MAKE_API_VERSION(0, 2, 0, 0)) return VersionVerdict::TooHigh;
  if (VK_API_VERSION_MAJOR(apiVersion) == 1 && VK_API_VERSION_MINOR(apiVersion) >= 1) return VersionVerdict::Accepted;
  return VersionVerdict::TooLow;
}

// Families with no queues are ignored. Graphics and compute both go to the last family offering
// both, since each match overwrites the previous one. For families [Graphics|Compute|Transfer,
// Compute|Transfer, Transfer] the result is graphics = compute = 0 and transfer = 2: family 1 is
// taken first, then replaced by the pure transfer family 2.
QueueRoles VulkanPhysicalDevice::AssignQueueRoles(const std::vector<vk::QueueFamilyProperties>& families) {
  using Q = vk::QueueFlagBits;
  QueueRoles roles;
  for (uint32_t i = 0; i < families.size(); ++i) {
    const vk::QueueFamilyProperties& family = families[i];
    if (family.queueCount == 0) continue;
    const vk::QueueFlags flags = family.queueFlags;
    const bool graphics = bool(flags & Q::eGraphics), compute = bool(flags & Q::eCompute);
    const bool transfer = bool(flags & Q::eTransfer);
    if (graphics && compute) {
      roles.graphics = i;
      roles.compute = i;
    }
    // Takes only the first non-graphics transfer family; a compute family with transfer qualifies
    // here but is later replaced by any pure transfer family.
    if (!roles.transfer && transfer && !graphics) roles.transfer = i;
    // A pure transfer family is the copy engine: the best transfer queue there is.
    if (transfer && !graphics && !compute) roles.transfer = i;
  }
  // Fallback when no non-graphics family has the transfer bit: the first family that sets it
  // explicitly, often the graphics family.
  if (!roles.transfer) {
    for (uint32_t i = 0; i < families.size(); ++i) {
      if (families[i].queueCount > 0 && (families[i].queueFlags & Q::eTransfer)) {
        roles.transfer = i;
        break;
      }
    }
  }
  return roles;
}

// An empty vector is still success; only a failed enumeratePhysicalDevices call yields nullopt.
std::optional<std::vector<VulkanPhysicalDevice>> VulkanPhysicalDevice::Enumerate(VulkanInstance* instance,
                                                                                 vk::Instance handle) {
  VORN_INFO("Enumerating physical devices");
  LogScope scope;
  auto [result, handles] = handle.enumeratePhysicalDevices();
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Enumeration failed, error: " << vk::to_string(result));
    return std::nullopt;
  }
  std::vector<VulkanPhysicalDevice> devices;
  VORN_INFO("Found Devices (" << handles.size() << "):");
  {
    LogScope inner;
    for (size_t i = 0; i < handles.size(); ++i) {
      const vk::PhysicalDeviceProperties properties = handles[i].getProperties();
      VORN_INFO("Device " << i << ": " << properties.deviceName.data()
                          << " (driver version: " << properties.driverVersion << ")");
      LogScope deviceScope;
      VORN_INFO("Max api version: " << VK_API_VERSION_MAJOR(properties.apiVersion) << "."
                                    << VK_API_VERSION_MINOR(properties.apiVersion) << "."
                                    << VK_API_VERSION_PATCH(properties.apiVersion));
      // Rejected versions skip ReadDevice through continue; only Accepted falls through to build a
      // record.
      switch (CheckApiVersion(properties.apiVersion)) {
        case VersionVerdict::TooHigh:
          VORN_WARN("Device skipped, core api version too high, backward compatibility cannot be guaranteed.");
          continue;
        case VersionVerdict::TooLow:
          VORN_WARN("Device skipped, minimum required feature level is Vulkan 1.1");
          continue;
        case VersionVerdict::Accepted: break;
      }
      VulkanPhysicalDevice device;
      // The record is kept only when ReadDevice succeeds, so a partly filled record is discarded.
      if (ReadDevice(instance, handles[i], device)) devices.push_back(std::move(device));
    }
  }
  VORN_INFO("Physical device enumeration completed");
  return devices;
}

}  // namespace vorn
