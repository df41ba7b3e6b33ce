// The per-frame allocator of one frame context: command buffers, descriptor sets, framebuffers and
// streamed host-visible memory handed out while the frame is built, all returned together when the same
// context comes round again, after its fence has signalled. Nothing it hands out is released one by one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/managers/EngineHandles.h"
#include "threading/RecursiveLock.h"
#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanCommandPool.h"
#include "vulkan/VulkanDescriptorPool.h"
#include "vulkan/VulkanFramebuffer.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class BufferManager;
class PipelineManager;
class VulkanDevice;
class VulkanSoftwareBuffer;

// A range of a 1 MiB software buffer; every field is empty when the allocation failed.
struct StreamAllocation {
  SoftHandle buffer;
  uint64_t offset = 0;   // inside the buffer
  uint64_t size = 0;     // as asked
  void* host = nullptr;  // mapped pointer + offset
  bool IsValid() const { return buffer.IsValid() && size != 0 && host != nullptr; }
};

class TransientAllocator {
 public:
  static constexpr uint64_t kStreamBufferSize = 1048576;
  static constexpr uint32_t kSetsPerPool = VulkanDescriptorPool::kMaxSets;
  // 512 combined image samplers, 128 uniform buffers and 32 storage buffers per pool.
  static VulkanDescriptorPool::Counts PoolComposition();
  // Offsets of streamed ranges are whole non-coherent atoms, so flushing one range never touches a
  // neighbour's, and also meet the uniform and storage offset alignments, so any range can be bound
  // as either.
  static uint64_t StreamAlignment(const vk::PhysicalDeviceLimits& limits);

  // How one descriptor set is allocated from a pool; tests replace it to run a pool dry on purpose.
  using SetAllocator = std::function<vk::Result(vk::Device, const vk::DescriptorSetAllocateInfo&, vk::DescriptorSet*)>;

  // Creates the graphics, compute and transfer command pools and one descriptor pool. Failures are
  // logged; a frame whose pools are missing gets null command buffers later.
  TransientAllocator(const VulkanDevice& device, BufferManager& buffers, PipelineManager& pipelines,
                     SetAllocator setAllocator = {});
  // The device must be done with everything handed out.
  ~TransientAllocator();
  TransientAllocator(const TransientAllocator&) = delete;
  TransientAllocator& operator=(const TransientAllocator&) = delete;

  // A primary command buffer from the graphics pool, valid until Reset; null on failure.
  VulkanCommandBuffer* AllocateCommandBuffer();
  // The same from the transfer pool, for work on the transfer queue.
  VulkanCommandBuffer* AllocateTransferCommandBuffer();
  // A new framebuffer on every call (equal descriptions are not shared), valid until Reset; null when
  // the render pass or the framebuffer cannot be made.
  VulkanFramebuffer* GetFramebuffer(const FramebufferDescription& description);
  // A set from the first pool with room; a new pool when all are full. Null after an error line.
  vk::DescriptorSet AllocateDescriptorSet(vk::DescriptorSetLayout layout);
  // `size` bytes (at most 1 MiB) of mapped memory the GPU can read this frame. Any thread.
  StreamAllocation AllocateStream(uint64_t size);
  // Makes host writes to this frame's streamed ranges visible to the device; nothing to do on coherent
  // memory. Call before submitting work that reads them.
  bool FlushStreams();

  // Returns everything handed out since the last reset. Only after the frame context's fence signalled.
  void Reset();

  VulkanCommandPool* GraphicsPool() const { return graphicsPool_.get(); }
  VulkanCommandPool* ComputePool() const { return computePool_.get(); }
  VulkanCommandPool* TransferPool() const { return transferPool_.get(); }
  uint64_t Alignment() const { return alignment_; }
  // Handed out since the last reset.
  size_t CommandBufferCount() const { return commandBuffers_.used + transferCommandBuffers_.used; }
  size_t FramebufferCount() const { return framebuffers_.size(); }
  size_t DescriptorSetCount() const { return descriptorSets_.size(); }
  size_t DescriptorPoolCount() const { return descriptorPools_.size(); }
  size_t StreamBufferCount() const;

 private:
  struct DescriptorPool {
    std::unique_ptr<VulkanDescriptorPool> pool;
    uint32_t allocated = 0;
  };
  struct StreamBuffer {
    SoftHandle handle;
    VulkanSoftwareBuffer* buffer = nullptr;
    uint8_t* mapped = nullptr;
    uint64_t used = 0;
  };

  void CreatePools();
  DescriptorPool* PoolWithRoom();
  // Command buffers handed out this frame are the first `used` of the list; the rest were handed out
  // in earlier frames and are reused, since resetting their pool returns them to the initial state.
  struct CommandBuffers {
    std::vector<std::unique_ptr<VulkanCommandBuffer>> list;
    size_t used = 0;
  };
  VulkanCommandBuffer* Allocate(VulkanCommandPool* pool, CommandBuffers& buffers);
  void ResetCommandPool(VulkanCommandPool* pool);

  const VulkanDevice& device_;
  BufferManager& buffers_;
  PipelineManager& pipelines_;
  SetAllocator setAllocator_;
  uint64_t alignment_;
  // Declared in the reverse of the order they are destroyed in: streamed memory first, the pools last.
  std::unique_ptr<VulkanCommandPool> graphicsPool_;
  std::unique_ptr<VulkanCommandPool> computePool_;
  std::unique_ptr<VulkanCommandPool> transferPool_;
  std::vector<std::unique_ptr<VulkanFramebuffer>> framebuffers_;
  CommandBuffers commandBuffers_;
  CommandBuffers transferCommandBuffers_;
  std::vector<DescriptorPool> descriptorPools_;
  std::vector<vk::DescriptorSet> descriptorSets_;
  mutable RecursiveLock streamLock_;
  std::vector<StreamBuffer> streamBuffers_;
};

}  // namespace vorn
