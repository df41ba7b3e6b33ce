// What the two drivers offer for sharing: memory (required) and semaphores (for the semaphore strategy).
#pragma once

namespace vorn {

class VulkanDevice;

struct VKGLSupport {
  // Vulkan: extensions the device enabled (and, for semaphores, that it can export opaque handles).
  bool vulkanMemory = false;     // VK_KHR_external_memory_fd
  bool vulkanSemaphore = false;  // VK_KHR_external_semaphore_fd, exportable
  bool vulkanFence = false;      // VK_KHR_external_fence_fd
  // OpenGL, as GLEW reports them, with the entry points the interop calls loaded.
  bool glMemoryObject = false;    // GL_EXT_memory_object
  bool glMemoryObjectFd = false;  // GL_EXT_memory_object_fd
  bool glSemaphore = false;       // GL_EXT_semaphore
  bool glSemaphoreFd = false;     // GL_EXT_semaphore_fd

  // Images can be shared at all.
  bool SharesMemory() const { return vulkanMemory && glMemoryObject && glMemoryObjectFd; }
  // The GPU can order the two APIs with shared semaphores.
  bool SharesSemaphores() const { return vulkanSemaphore && vulkanFence && glSemaphore && glSemaphoreFd; }

  // Needs the OpenGL context current (GLEW's flags are read after the context loaded them).
  static VKGLSupport Query(const VulkanDevice& device);
};

}  // namespace vorn
