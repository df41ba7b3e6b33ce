// The platform's way of sharing memory and semaphores with OpenGL: extension names and handle types.
#pragma once

#include "vulkan/VulkanHpp.h"

namespace vorn::ExternalHandles {

// Device extensions that export memory, semaphores and fences as this platform's handles.
const char* MemoryExtension();
const char* SemaphoreExtension();
const char* FenceExtension();

vk::ExternalMemoryHandleTypeFlagBits MemoryHandleType();
vk::ExternalSemaphoreHandleTypeFlagBits SemaphoreHandleType();

// How messages name the handles ("fd" on Linux).
const char* HandleWord();

}  // namespace vorn::ExternalHandles
