// Opening a logical device with the wanted layers, extensions and features.
#include "vulkan/VulkanDevice.h"

#include <algorithm>

#include "platform/Log.h"
#include "vulkan/ExternalHandles.h"

namespace vorn {

namespace {

// The pointers borrow the strings' buffers, so the name vectors must outlive every use of the
// result; Open keeps both alive until createDevice returns.
std::vector<const char*> Pointers(const std::vector<std::string>& names) {
  std::vector<const char*> pointers;
  for (const std::string& name : names) pointers.push_back(name.c_str());
  return pointers;
}

}  // namespace

VulkanDevice::VulkanDevice(const VulkanPhysicalDevice& physical, vk::Device handle)
    : physical_(physical), handle_(handle) {}

std::unique_ptr<VulkanDevice> VulkanDevice::Open(const VulkanPhysicalDevice& physical,
                                                 DeviceRequirements requirements) {
  VORN_INFO("Trying to open Vulkan device handle to device " << '"' << physical.Name() << '"');
  LogScope scope;
  // Optional layers and extensions the physical device lacks are dropped without a message;
  // required ones are kept as given, so a missing one makes createDevice fail.
  std::erase_if(requirements.optionalLayers, [&](const std::string& name) { return !physical.HasLayer(name); });
  std::erase_if(requirements.optionalExtensions, [&](const std::string& name) { return !physical.HasExtension(name); });
  // Optional features shrink to what the hardware reports, then are merged with the required ones,
  // which are not checked against the hardware.
  requirements.optionalFeatures = DeviceFeatures::And(requirements.optionalFeatures, physical.features);
  const vk::PhysicalDeviceFeatures enabledFeatures =
      DeviceFeatures::Or(requirements.requiredFeatures, requirements.optionalFeatures);

  // The queue infos keep a pointer to this value, so it must stay alive until createDevice has
  // run.
  const float priority = 0.5f;
  std::vector<vk::DeviceQueueCreateInfo> queueInfos;
  // One queue is requested in every family the physical device reports; the loop that fills
  // queues_ relies on exactly this.
  for (uint32_t family = 0; family < physical.queueFamilies.size(); ++family)
    queueInfos.push_back(vk::DeviceQueueCreateInfo({}, family, 1, &priority));

  std::vector<std::string> layers = requirements.requiredLayers;
  layers.insert(layers.end(), requirements.optionalLayers.begin(), requirements.optionalLayers.end());
  std::vector<std::string> extensions = requirements.requiredExtensions;
  extensions.insert(extensions.end(), requirements.optionalExtensions.begin(), requirements.optionalExtensions.end());
  const std::vector<const char*> layerPointers = Pointers(layers), extensionPointers = Pointers(extensions);

  vk::PhysicalDeviceFeatures2 features2(enabledFeatures);
  // pEnabledFeatures is null because the features travel in the chained PhysicalDeviceFeatures2,
  // and Vulkan does not allow both.
  vk::DeviceCreateInfo info({}, queueInfos, layerPointers, extensionPointers, nullptr);
  info.pNext = &features2;
  vk::Device handle;
  const vk::Result result = physical.handle.createDevice(&info, nullptr, &handle);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Handle open failed, error: " << vk::to_string(result));
    return nullptr;
  }
  // Device calls go through the loader's trampolines (loaded per instance), which serve every
  // open device; per-device entry points would tie the shared dispatcher to one device.
  std::unique_ptr<VulkanDevice> device(new VulkanDevice(physical, handle));
  device->enabledFeatures_ = enabledFeatures;
  // Stored after filtering, so the optional lists name only what was really enabled, which
  // HasEnabledExtension depends on.
  device->requirements_ = std::move(requirements);
  // queues_ is filled in family order, so a family index is also the index into queues_, as Queue
  // assumes.
  for (uint32_t family = 0; family < physical.queueFamilies.size(); ++family)
    device->queues_.push_back(
        std::make_unique<VulkanQueue>(handle.getQueue(family, 0), family, physical.queueFamilies[family]));
  device->allocator_ = VulkanMemoryAllocator::Create(*device);
  if (!device->allocator_) {
    VORN_ERROR("Opening device failed, cannot create an allocator for it.");
    return nullptr;  // the destructor destroys the device handle
  }
  VORN_INFO("Successfully opened device handle");
  return device;
}

VulkanDevice::~VulkanDevice() {
  // The allocator was built from this device, so it is released before the queues and the device
  // handle it uses.
  allocator_.reset();
  queues_.clear();
  if (handle_) handle_.destroy();
}

bool VulkanDevice::HasEnabledExtension(std::string_view name) const {
  auto has = [&](const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  return has(requirements_.requiredExtensions) || has(requirements_.optionalExtensions);
}

VulkanQueue* VulkanDevice::Queue(uint32_t familyIndex) const {
  return familyIndex < queues_.size() ? queues_[familyIndex].get() : nullptr;
}

bool VulkanDevice::SupportsExternalMemory() const { return HasEnabledExtension(ExternalHandles::MemoryExtension()); }

bool VulkanDevice::SupportsExternalSemaphores() const {
  return HasEnabledExtension(ExternalHandles::SemaphoreExtension());
}

bool VulkanDevice::SupportsExternalFences() const { return HasEnabledExtension(ExternalHandles::FenceExtension()); }

bool VulkanDevice::WaitIdle() {
  // Vulkan requires host access to every queue of the device to be externally synchronised during
  // a device wait, so no submission can run alongside it; the locks are released in the same order
  // afterwards.
  for (auto& queue : queues_) queue->Lock().Enter();
  const vk::Result result = handle_.waitIdle();
  for (auto& queue : queues_) queue->Lock().Leave();
  if (result != vk::Result::eSuccess) {
    // A lost device cannot be recovered here; the caller decides what to do.
    VORN_ERROR("Waiting for device idle failed, error: " << vk::to_string(result));
    return false;
  }
  return true;
}

}  // namespace vorn
