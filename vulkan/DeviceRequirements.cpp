// Editing device requirements, and member-wise operations on the core feature set.
#include "vulkan/DeviceRequirements.h"

#include <algorithm>

namespace vorn {

// kCount is derived from the struct size, so this catches headers whose feature struct no longer
// holds exactly the 55 booleans the member-wise loops walk over.
static_assert(DeviceFeatures::kCount == 55, "the core feature set is 55 booleans");
// Members reads the C++ wrapper as the C struct's run of VkBool32, which needs both to have the
// same size.
static_assert(sizeof(vk::PhysicalDeviceFeatures) == sizeof(VkPhysicalDeviceFeatures));

namespace {
// Linear search with exact, case-sensitive comparison.
bool Contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}
}  // namespace

// A name moves from the optional list to the required one, never appears twice in the required
// list, and keeps its first position there. Example: required {}, optional {"A","B"};
// RequireExtension("A") gives required {"A"} and optional {"B"}.
void DeviceRequirements::RequireExtension(std::string_view name) {
  if (!Contains(requiredExtensions, name)) requiredExtensions.emplace_back(name);
  std::erase(optionalExtensions, std::string(name));
}

// Does nothing when the name is already required, so a required extension is never demoted to
// optional.
void DeviceRequirements::AddOptionalExtension(std::string_view name) {
  if (!Contains(requiredExtensions, name) && !Contains(optionalExtensions, name)) optionalExtensions.emplace_back(name);
}

// Features accumulate by OR: a call can add required features but never clears one set earlier.
void DeviceRequirements::AddRequiredFeatures(const vk::PhysicalDeviceFeatures& features) {
  requiredFeatures = DeviceFeatures::Or(requiredFeatures, features);
}

void DeviceRequirements::AddOptionalFeatures(const vk::PhysicalDeviceFeatures& features) {
  optionalFeatures = DeviceFeatures::Or(optionalFeatures, features);
}

namespace DeviceFeatures {

// The feature struct is exactly kCount VkBool32 members in a row, with no other fields.
const vk::Bool32* Members(const vk::PhysicalDeviceFeatures& features) {
  return reinterpret_cast<const vk::Bool32*>(&features);
}

vk::Bool32* Members(vk::PhysicalDeviceFeatures& features) { return reinterpret_cast<vk::Bool32*>(&features); }

vk::PhysicalDeviceFeatures Or(const vk::PhysicalDeviceFeatures& a, const vk::PhysicalDeviceFeatures& b) {
  vk::PhysicalDeviceFeatures result;
  // Any nonzero member counts as true, and the result holds only VK_TRUE or VK_FALSE.
  for (size_t i = 0; i < kCount; ++i) Members(result)[i] = (Members(a)[i] || Members(b)[i]) ? VK_TRUE : VK_FALSE;
  return result;
}

vk::PhysicalDeviceFeatures And(const vk::PhysicalDeviceFeatures& a, const vk::PhysicalDeviceFeatures& b) {
  vk::PhysicalDeviceFeatures result;
  for (size_t i = 0; i < kCount; ++i) Members(result)[i] = (Members(a)[i] && Members(b)[i]) ? VK_TRUE : VK_FALSE;
  return result;
}

// Members false in `wanted` are ignored. Example: wanted has geometryShader true, offered has it
// false, so the answer is false whatever else matches.
bool Covers(const vk::PhysicalDeviceFeatures& offered, const vk::PhysicalDeviceFeatures& wanted) {
  for (size_t i = 0; i < kCount; ++i)
    if (Members(wanted)[i] && !Members(offered)[i]) return false;
  return true;
}

}  // namespace DeviceFeatures
}  // namespace vorn
