// The Vulkan-Hpp spellings of device types and memory flags that the engine's statistics texts use.
#pragma once

#include <string>

#include "vulkan/VulkanHpp.h"

namespace vorn::EngineText {

// Set flags by name joined by " | " in Vulkan-Hpp's order; "{}" when no bit is set.
std::string HeapFlags(vk::MemoryHeapFlags flags);
std::string MemoryProperties(vk::MemoryPropertyFlags flags);
// "Other", "IntegratedGpu", "DiscreteGpu", "VirtualGpu", "Cpu"; any other value "invalid ( <hex> )".
std::string DeviceType(vk::PhysicalDeviceType type);

}  // namespace vorn::EngineText
