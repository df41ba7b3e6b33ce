// Storage of the default dispatcher that every Vulkan-Hpp call goes through.
#include "vulkan/VulkanHpp.h"

VULKAN_HPP_DEFAULT_DISPATCH_LOADER_DYNAMIC_STORAGE
