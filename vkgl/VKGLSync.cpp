// The two synchronisation strategies of the interop.
#include "vkgl/VKGLSync.h"

#include <GL/glew.h>

#include "engine/managers/SyncManager.h"
#include "framework/engine/GraphicsEngine.h"
#include "graph/PassBuilder.h"
#include "platform/Log.h"
#include "vkgl/VKGLSemaphore.h"
#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanQueue.h"

namespace vorn {

namespace {

bool Submit(VulkanQueue& queue, const VulkanCommandBuffer& commands, const std::vector<vk::Semaphore>& waits,
            const vk::Semaphore* signal, VulkanFence* fence) {
  // Everything in the conversion (layout transitions included) waits, not only the top of the pipe.
  // Every frame: the thread's list keeps its storage.
  thread_local std::vector<vk::PipelineStageFlags> stages;
  stages.assign(waits.size(), vk::PipelineStageFlagBits::eAllCommands);
  const vk::CommandBuffer handle = commands.Handle();
  const vk::SubmitInfo batch(static_cast<uint32_t>(waits.size()), waits.data(), stages.data(), 1, &handle,
                             signal != nullptr ? 1u : 0u, signal);
  return queue.Submit(batch, fence);
}

class SemaphoreHandoff : public VKGLHandoff {
 public:
  SemaphoreHandoff(GraphicsEngine& engine, VKGLSemaphoreCalls& calls) : engine_(engine), calls_(calls) {}

  bool Prepare(PassBuilder& builder) override {
    // Last frame's pair goes; the engine handles keep the Vulkan semaphores until its GPU work is done.
    toOpenGL_ = calls_.Create();
    fromOpenGL_ = toOpenGL_ ? calls_.Create() : nullptr;
    if (!toOpenGL_ || !fromOpenGL_) return false;
    // The pass's own submission waits for OpenGL's drawing. The to-OpenGL semaphore is signalled only
    // by the conversion: signalling it again there, with nothing waiting in between, is invalid.
    builder.AddWaitSemaphore(fromOpenGL_->Semaphore());
    return true;
  }

  bool SubmitConversion(VulkanQueue& queue, const VulkanCommandBuffer& commands,
                        const std::vector<vk::Semaphore>& waits) override {
    const VulkanSemaphore* signal = engine_.Sync().GetSemaphore(toOpenGL_->Semaphore());
    if (signal == nullptr) VORN_FATAL("VKGLHandoff: the to-OpenGL semaphore does not resolve.");
    const vk::Semaphore handle = signal->Handle();
    return Submit(queue, commands, waits, &handle, nullptr);
  }

  void WaitInOpenGL(std::span<const uint32_t> textures, std::span<const uint32_t> layouts) override {
    calls_.Wait(*toOpenGL_, textures, layouts);
  }

  void SignalFromOpenGL(std::span<const uint32_t> textures, std::span<const uint32_t> layouts) override {
    calls_.Signal(*fromOpenGL_, textures, layouts);
  }

  // OpenGL is told this layout with every wait and signal.
  vk::ImageLayout OpenGLLayout(vk::ImageLayout optimal) const override { return optimal; }

 private:
  GraphicsEngine& engine_;
  VKGLSemaphoreCalls& calls_;
  std::unique_ptr<VKGLSemaphore> toOpenGL_;
  std::unique_ptr<VKGLSemaphore> fromOpenGL_;
};

class SemaphoreSync : public VKGLSync {
 public:
  SemaphoreSync(GraphicsEngine& engine, std::unique_ptr<VKGLSemaphoreCalls> calls)
      : engine_(engine), calls_(std::move(calls)) {}
  Kind GetKind() const override { return Kind::Semaphores; }
  std::unique_ptr<VKGLHandoff> CreateHandoff() override { return std::make_unique<SemaphoreHandoff>(engine_, *calls_); }

 private:
  GraphicsEngine& engine_;
  std::unique_ptr<VKGLSemaphoreCalls> calls_;
};

class CPUHandoff : public VKGLHandoff {
 public:
  explicit CPUHandoff(GraphicsEngine& engine) : engine_(engine) {}

  bool Prepare(PassBuilder&) override {
    // One fence serves every frame: it is waited for in the frame it was submitted in.
    if (!fence_ && engine_.Device() != nullptr) fence_ = VulkanFence::Create(*engine_.Device());
    submitted_ = false;
    return fence_ != nullptr;
  }

  bool SubmitConversion(VulkanQueue& queue, const VulkanCommandBuffer& commands,
                        const std::vector<vk::Semaphore>& waits) override {
    if (!fence_->Reset()) return false;
    submitted_ = Submit(queue, commands, waits, nullptr, fence_.get());
    return submitted_;
  }

  void WaitInOpenGL(std::span<const uint32_t>, std::span<const uint32_t>) override {
    // The conversion's writes, and the earlier users it waited for, are done before OpenGL reads.
    if (submitted_) fence_->Wait();
  }

  void SignalFromOpenGL(std::span<const uint32_t>, std::span<const uint32_t>) override {
    // Vulkan reads the framebuffer right after: glFlush alone hands it a stale frame.
    glFinish();
  }

  vk::ImageLayout OpenGLLayout(vk::ImageLayout) const override { return vk::ImageLayout::eGeneral; }

 private:
  GraphicsEngine& engine_;
  std::unique_ptr<VulkanFence> fence_;
  bool submitted_ = false;
};

class CPUSync : public VKGLSync {
 public:
  explicit CPUSync(GraphicsEngine& engine) : engine_(engine) {}
  Kind GetKind() const override { return Kind::CPU; }
  std::unique_ptr<VKGLHandoff> CreateHandoff() override { return std::make_unique<CPUHandoff>(engine_); }

 private:
  GraphicsEngine& engine_;
};

class OpenGLSemaphoreCalls : public VKGLSemaphoreCalls {
 public:
  explicit OpenGLSemaphoreCalls(GraphicsEngine& engine) : engine_(engine) {}
  std::unique_ptr<VKGLSemaphore> Create() override { return VKGLSemaphore::Create(engine_); }
  void Wait(const VKGLSemaphore& semaphore, std::span<const uint32_t> textures,
            std::span<const uint32_t> layouts) override {
    glWaitSemaphoreEXT(semaphore.OpenGLSemaphore(), 0, nullptr, static_cast<GLuint>(textures.size()), textures.data(),
                       layouts.data());
  }
  void Signal(const VKGLSemaphore& semaphore, std::span<const uint32_t> textures,
              std::span<const uint32_t> layouts) override {
    glSignalSemaphoreEXT(semaphore.OpenGLSemaphore(), 0, nullptr, static_cast<GLuint>(textures.size()), textures.data(),
                         layouts.data());
    glFlush();
  }

 private:
  GraphicsEngine& engine_;
};

}  // namespace

std::unique_ptr<VKGLSemaphoreCalls> CreateOpenGLSemaphoreCalls(GraphicsEngine& engine) {
  return std::make_unique<OpenGLSemaphoreCalls>(engine);
}

std::unique_ptr<VKGLSync> CreateSemaphoreSync(GraphicsEngine& engine, std::unique_ptr<VKGLSemaphoreCalls> calls) {
  return std::make_unique<SemaphoreSync>(engine, std::move(calls));
}

std::unique_ptr<VKGLSync> CreateCPUSync(GraphicsEngine& engine) { return std::make_unique<CPUSync>(engine); }

}  // namespace vorn
