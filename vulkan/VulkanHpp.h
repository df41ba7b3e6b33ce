// The one place Vulkan-Hpp is configured and included; the precompiled header of the Vulkan layer.
#pragma once

// Entry points come from the loader at run time; results are returned, never thrown or asserted,
// so a missing extension or a lost device is logged instead of stopping the program.
#ifndef VULKAN_HPP_DISPATCH_LOADER_DYNAMIC
#define VULKAN_HPP_DISPATCH_LOADER_DYNAMIC 1
#endif
#ifndef VULKAN_HPP_NO_EXCEPTIONS
#define VULKAN_HPP_NO_EXCEPTIONS
#endif
#ifndef VULKAN_HPP_ASSERT_ON_RESULT
#define VULKAN_HPP_ASSERT_ON_RESULT static_cast<void>
#endif
#ifndef VULKAN_HPP_NO_SMART_HANDLE
#define VULKAN_HPP_NO_SMART_HANDLE
#endif

#include <vulkan/vulkan.hpp>
