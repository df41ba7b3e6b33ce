// The Vulkan-Hpp spellings the engine's statistics texts use.
#include "framework/engine/EngineText.h"

#include <cstdio>
#include <utility>

namespace vorn::EngineText {

// Vulkan-Hpp's flag names joined by " | ", in its order; "{}" when no bit is set.
std::string HeapFlags(vk::MemoryHeapFlags flags) {
  std::string text;
  if (flags & vk::MemoryHeapFlagBits::eDeviceLocal) text += "DeviceLocal | ";
  if (flags & vk::MemoryHeapFlagBits::eMultiInstance) text += "MultiInstance | ";
  // Each set bit appends its name and a separator, and the last three characters, the trailing " |
  // ", are cut here, so both bits give "DeviceLocal | MultiInstance". Bits other than these two
  // add nothing.
  return text.empty() ? "{}" : text.substr(0, text.size() - 3);
}

std::string MemoryProperties(vk::MemoryPropertyFlags flags) {
  using F = vk::MemoryPropertyFlagBits;
  // Static, so it is built once; the table's order is the order of the names in the text, and a
  // set bit missing from it is not named.
  static const std::pair<F, const char*> kNames[] = {
      {F::eDeviceLocal, "DeviceLocal"},
      {F::eHostVisible, "HostVisible"},
      {F::eHostCoherent, "HostCoherent"},
      {F::eHostCached, "HostCached"},
      {F::eLazilyAllocated, "LazilyAllocated"},
      {F::eProtected, "Protected"},
      {F::eDeviceCoherentAMD, "DeviceCoherentAMD"},
      {F::eDeviceUncachedAMD, "DeviceUncachedAMD"},
  };
  std::string text;
  for (const auto& [bit, name] : kNames)
    if (flags & bit) text += std::string(name) + " | ";
  return text.empty() ? "{}" : text.substr(0, text.size() - 3);
}

std::string DeviceType(vk::PhysicalDeviceType type) {
  switch (type) {
    case vk::PhysicalDeviceType::eOther: return "Other";
    case vk::PhysicalDeviceType::eIntegratedGpu: return "IntegratedGpu";
    case vk::PhysicalDeviceType::eDiscreteGpu: return "DiscreteGpu";
    case vk::PhysicalDeviceType::eVirtualGpu: return "VirtualGpu";
    case vk::PhysicalDeviceType::eCpu: return "Cpu";
  }
  char hex[32];
  // Reached only for a value no case names; it is printed in lowercase hex without a prefix, so
  // 1000 gives "invalid ( 3e8 )".
  std::snprintf(hex, sizeof(hex), "%x", static_cast<uint32_t>(type));
  return std::string("invalid ( ") + hex + " )";
}

}  // namespace vorn::EngineText
