// Logging of enumerated layers and extensions, one shape for the instance, its layers and devices.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "vulkan/VulkanHpp.h"

namespace vorn::VulkanEnumeration {

struct Texts {
  const char* start;
  const char* empty;
  const char* end;          // null when the enumeration logs no closing line
  bool failureNamesResult;  // "Enumeration failed, error: <result>" instead of "Enumeration failed"
};

// Logs the start line, then the failure or the entries; nullopt on failure. `afterEach` runs after
// each layer's lines, one level deeper (the layer's own extensions are listed there).
std::optional<std::vector<vk::LayerProperties>> Layers(
    const Texts& texts, const std::function<vk::ResultValue<std::vector<vk::LayerProperties>>()>& fetch,
    const std::function<void(const vk::LayerProperties&)>& afterEach = {});

std::optional<std::vector<vk::ExtensionProperties>> Extensions(
    const Texts& texts, const std::function<vk::ResultValue<std::vector<vk::ExtensionProperties>>()>& fetch);

}  // namespace vorn::VulkanEnumeration
