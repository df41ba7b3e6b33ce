// Moving extensions between the optional and the required list.
#include "vulkan/InstanceRequirements.h"

#include <algorithm>

namespace vorn {

void InstanceRequirements::RequireExtension(std::string_view name) {
  if (std::find(requiredExtensions.begin(), requiredExtensions.end(), name) == requiredExtensions.end())
    requiredExtensions.emplace_back(name);
  std::erase(optionalExtensions, std::string(name));
}

}  // namespace vorn
