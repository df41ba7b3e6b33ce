// The root of the Vulkan device layer: the instance, its physical devices and the devices it opened.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "vulkan/handles/Handle.h"
#include "vulkan/handles/HandleTable.h"
#include "vulkan/ApplicationIdentity.h"
#include "vulkan/DeviceMatch.h"
#include "vulkan/DeviceRequirements.h"
#include "vulkan/InstanceRequirements.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanHpp.h"
#include "vulkan/VulkanPhysicalDevice.h"

namespace vorn {

struct InstanceLayer {
  vk::LayerProperties properties;
  std::vector<vk::ExtensionProperties> extensions;
};

class VulkanInstance {
 public:
  // Logs every step; null after an error line. The requirement lists are consumed.
  static std::unique_ptr<VulkanInstance> Create(const ApplicationIdentity& identity, InstanceRequirements requirements);
  // Destroys every opened device first.
  ~VulkanInstance();
  VulkanInstance(const VulkanInstance&) = delete;
  VulkanInstance& operator=(const VulkanInstance&) = delete;

  // Opens the best device that passes the requirements (and the match, when given). The handle's id
  // is 0 when none opened.
  vorn::Handle OpenDevice(DeviceRequirements requirements, const DeviceMatch* match = nullptr);
  // Null for a handle that names no open device.
  VulkanDevice* Device(const vorn::Handle& handle) const { return devices_.Lookup(handle); }
  // Destroys one opened device early; the instance destroys the rest when it goes.
  void CloseDevice(const vorn::Handle& handle) { devices_.Erase(handle); }

  const std::vector<VulkanPhysicalDevice>& PhysicalDevices() const { return physicalDevices_; }
  // For tests that fake a device's limits before opening it. Never resize the list.
  std::vector<VulkanPhysicalDevice>& MutablePhysicalDevices() { return physicalDevices_; }
  const std::vector<InstanceLayer>& Layers() const { return layers_; }
  const std::vector<vk::ExtensionProperties>& Extensions() const { return extensions_; }
  // The lists as used: the optional ones hold only what the system offered.
  const InstanceRequirements& Requirements() const { return requirements_; }
  vk::Instance Handle() const { return handle_; }
  // Every instance- and device-level entry point, loaded for this instance.
  const vk::DispatchLoaderDynamic& Dispatch() const { return dispatch_; }

 private:
  VulkanInstance() = default;

  std::vector<InstanceLayer> layers_;
  std::vector<vk::ExtensionProperties> extensions_;
  InstanceRequirements requirements_;
  vk::Instance handle_;
  vk::DispatchLoaderDynamic dispatch_;
  std::vector<VulkanPhysicalDevice> physicalDevices_;
  HandleTable<VulkanDevice> devices_;
  // Lives at a fixed address: the layers call it from instance creation on.
  std::unique_ptr<std::function<void(const InstanceDebugMessage&)>> debugCallback_;
  vk::DebugUtilsMessengerEXT messenger_;
};

}  // namespace vorn
