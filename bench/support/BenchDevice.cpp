// Opens the benchmarks' shared device once; never destroyed, so benchmarks may hold it to the end.
#include "bench/support/BenchDevice.h"

#include <memory>

#include "vulkan/VulkanInstance.h"

namespace vorn::bench {

VulkanDevice* SharedDevice() {
  static VulkanDevice* device = [] () -> VulkanDevice* {
    static std::unique_ptr<VulkanInstance> instance;
    ApplicationIdentity identity{"vavaro", "KavrinBench", 0, 1, 0, 0};
    instance = VulkanInstance::Create(identity, {});
    if (!instance) return nullptr;
    DeviceRequirements requirements;
    requirements.queueFlags = vk::QueueFlagBits::eGraphics;
    return instance->Device(instance->OpenDevice(requirements));
  }();
  return device;
}

}  // namespace vorn::bench
