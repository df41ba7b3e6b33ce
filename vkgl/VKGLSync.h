// How Vulkan and OpenGL take turns on the shared images of an OpenGL pass. Two strategies behind one
// interface, chosen once when the interop manager is created:
// - shared semaphores, where both drivers can share them: the GPU orders the two APIs;
// - the CPU, where they cannot: Vulkan's conversion is fenced and waited for before OpenGL touches a
//   shared image, and OpenGL's work is finished before Vulkan work that reads it is submitted.
// Each waits or signals at the same points of the pass, so the pass's order holds under either.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vulkan/VulkanHpp.h"

namespace vorn {

class GraphicsEngine;
class PassBuilder;
class VKGLSemaphore;
class VulkanCommandBuffer;
class VulkanQueue;

// One OpenGL pass's hand-over; the pass keeps it from frame to frame. Render thread, context current.
class VKGLHandoff {
 public:
  virtual ~VKGLHandoff() = default;
  // In the pass's Setup: makes this frame's objects and declares what the pass's own submission waits
  // on. False when they cannot be made; the pass then skips its OpenGL work this frame, and nothing
  // was declared.
  virtual bool Prepare(PassBuilder& builder) = 0;
  // Submits the conversion (the inputs copied into shared images, the images released to OpenGL) after
  // `waits`; the submission signals whatever OpenGL waits on. False when it was not submitted.
  virtual bool SubmitConversion(VulkanQueue& queue, const VulkanCommandBuffer& commands,
                                const std::vector<vk::Semaphore>& waits) = 0;
  // Before OpenGL's first command on the shared images: the textures it touches with the layouts
  // (GL_LAYOUT_*_EXT) Vulkan left them in. Only after a successful SubmitConversion.
  virtual void WaitInOpenGL(std::span<const uint32_t> textures, std::span<const uint32_t> layouts) = 0;
  // After OpenGL's last command on them, every frame that Prepare succeeded in (also when the conversion
  // failed, so the pass's own submission never waits on something nobody signals).
  virtual void SignalFromOpenGL(std::span<const uint32_t> textures, std::span<const uint32_t> layouts) = 0;
  // The layout a shared image is handed to OpenGL in and taken back from, for one Vulkan would use
  // `optimal` for. OpenGL learns a layout only through a semaphore; without one it must be the general
  // layout, which every driver reads and writes as is (an optimal one may be compressed).
  virtual vk::ImageLayout OpenGLLayout(vk::ImageLayout optimal) const = 0;
};

class VKGLSync {
 public:
  enum class Kind { Semaphores, CPU };
  virtual ~VKGLSync() = default;
  virtual Kind GetKind() const = 0;
  virtual std::unique_ptr<VKGLHandoff> CreateHandoff() = 0;
};

// OpenGL's side of the semaphore strategy. The real one imports exported semaphores and calls
// glWaitSemaphoreEXT / glSignalSemaphoreEXT; a test stands in for OpenGL where the driver cannot.
class VKGLSemaphoreCalls {
 public:
  virtual ~VKGLSemaphoreCalls() = default;
  // Null after the error line when the semaphore cannot be made or shared.
  virtual std::unique_ptr<VKGLSemaphore> Create() = 0;
  virtual void Wait(const VKGLSemaphore& semaphore, std::span<const uint32_t> textures,
                    std::span<const uint32_t> layouts) = 0;
  // Signals and flushes, so the signal reaches the GPU without waiting for more OpenGL work.
  virtual void Signal(const VKGLSemaphore& semaphore, std::span<const uint32_t> textures,
                      std::span<const uint32_t> layouts) = 0;
};

std::unique_ptr<VKGLSemaphoreCalls> CreateOpenGLSemaphoreCalls(GraphicsEngine& engine);
std::unique_ptr<VKGLSync> CreateSemaphoreSync(GraphicsEngine& engine, std::unique_ptr<VKGLSemaphoreCalls> calls);
std::unique_ptr<VKGLSync> CreateCPUSync(GraphicsEngine& engine);

}  // namespace vorn
