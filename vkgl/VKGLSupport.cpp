// Reading the interop support from the Vulkan device and GLEW.
#include "vkgl/VKGLSupport.h"

#include <GL/glew.h>

#include "vkgl/GLEntryPoints.h"
#include "vulkan/ExternalHandles.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

namespace {

// The enabled device extension is not enough on its own; the physical device is asked whether
// semaphores of the interop's handle type can actually be exported.
bool CanExportSemaphores(const VulkanDevice& device) {
  const vk::PhysicalDeviceExternalSemaphoreInfo info(ExternalHandles::SemaphoreHandleType());
  const vk::ExternalSemaphoreProperties properties = device.Physical().handle.getExternalSemaphoreProperties(info);
  return static_cast<bool>(properties.externalSemaphoreFeatures & vk::ExternalSemaphoreFeatureFlagBits::eExportable);
}

}  // namespace

VKGLSupport VKGLSupport::Query(const VulkanDevice& device) {
  VKGLSupport support;
  support.vulkanMemory = device.SupportsExternalMemory();
  // `&&` short-circuits, so the physical device is queried only when the extension is enabled.
  support.vulkanSemaphore = device.SupportsExternalSemaphores() && CanExportSemaphores(device);
  support.vulkanFence = device.SupportsExternalFences();
  support.glMemoryObject = glewIsSupported("GL_EXT_memory_object") == GL_TRUE;
  // The fd variants also need their entry points loaded, since the interop calls them directly.
  support.glMemoryObjectFd = glewIsSupported("GL_EXT_memory_object_fd") == GL_TRUE && HasMemoryObjectFdEntryPoints();
  support.glSemaphore = glewIsSupported("GL_EXT_semaphore") == GL_TRUE;
  support.glSemaphoreFd = glewIsSupported("GL_EXT_semaphore_fd") == GL_TRUE && HasSemaphoreFdEntryPoints();
  return support;
}

}  // namespace vorn
