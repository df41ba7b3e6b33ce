// Renders the simplest frame into an output target: a render pass that clears it to one colour and
// leaves it in the target's final layout, signalling the target's semaphore.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "output/GfxOutputTarget.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanCommandBuffer;
class VulkanCommandPool;
class VulkanDevice;
class VulkanFence;
class VulkanQueue;

class ClearRecorder {
 public:
  explicit ClearRecorder(VulkanDevice& device);
  ~ClearRecorder();

  // Records and submits; false when any step fails.
  bool Clear(const GfxOutputTarget& target, const std::array<float, 4>& rgba);
  // Waits for every submitted clear.
  void WaitAll();

 private:
  struct Frame {
    std::unique_ptr<VulkanCommandBuffer> commands;
    std::unique_ptr<VulkanFence> fence;
    vk::Framebuffer framebuffer;
    bool inFlight = false;
  };
  vk::RenderPass PassFor(vk::Format format, vk::ImageLayout finalLayout);
  void Retire(Frame& frame);

  VulkanDevice& device_;
  VulkanQueue* queue_ = nullptr;
  std::unique_ptr<VulkanCommandPool> pool_;
  std::vector<Frame> frames_;
  size_t next_ = 0;
  std::map<std::pair<vk::Format, vk::ImageLayout>, vk::RenderPass> passes_;
};

}  // namespace vorn
