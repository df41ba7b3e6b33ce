// A binary Vulkan semaphore exported to OpenGL, so either API can wait for the other on the GPU.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "engine/managers/EngineHandles.h"

namespace vorn {

class GraphicsEngine;

// Created, used and destroyed with the OpenGL context current.
class VKGLSemaphore {
 public:
  // Null after one error line. Needs drivers that share semaphores (the semaphore strategy).
  static std::unique_ptr<VKGLSemaphore> Create(GraphicsEngine& engine);
  // Over a semaphore the sync manager already holds and an OpenGL name (0 for none): for strategies
  // that stand in for OpenGL's side, as the tests' do.
  VKGLSemaphore(SemaphoreHandle semaphore, uint32_t openGLSemaphore)
      : semaphore_(std::move(semaphore)), openGLSemaphore_(openGLSemaphore) {}
  // Deletes the OpenGL semaphore; the Vulkan one goes by deferred destruction.
  ~VKGLSemaphore();
  VKGLSemaphore(const VKGLSemaphore&) = delete;
  VKGLSemaphore& operator=(const VKGLSemaphore&) = delete;

  const SemaphoreHandle& Semaphore() const { return semaphore_; }
  uint32_t OpenGLSemaphore() const { return openGLSemaphore_; }

 private:
  SemaphoreHandle semaphore_;
  uint32_t openGLSemaphore_ = 0;
};

}  // namespace vorn
