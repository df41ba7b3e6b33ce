// Per-frame command buffers, descriptor sets, framebuffers and streamed memory, and their return at reset.
#include "engine/managers/TransientAllocator.h"

#include <algorithm>
#include <optional>

#include "engine/managers/BufferManager.h"
#include "engine/managers/PipelineManager.h"
#include "platform/Log.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanSoftwareBuffer.h"

namespace vorn {
namespace {

// Rounds up to the next multiple of `alignment`, which must not be zero; for example AlignUp(300,
// 256) = (555 / 256) * 256 = 512, and a value of 0 stays 0.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The default SetAllocator forwards to the driver and returns its result unchanged, so
// AllocateDescriptorSet can tell a dry pool from other errors.
vk::Result AllocateFromDriver(vk::Device device, const vk::DescriptorSetAllocateInfo& info, vk::DescriptorSet* set) {
  return device.allocateDescriptorSets(&info, set);
}

}  // namespace

VulkanDescriptorPool::Counts TransientAllocator::PoolComposition() {
  VulkanDescriptorPool::Counts counts{};
  counts[static_cast<size_t>(vk::DescriptorType::eCombinedImageSampler)] = 512;
  counts[static_cast<size_t>(vk::DescriptorType::eUniformBuffer)] = 128;
  counts[static_cast<size_t>(vk::DescriptorType::eStorageBuffer)] = 32;
  return counts;
}

// For example, an atom size of 64, a uniform alignment of 256 and a storage alignment of 16 give
// 256. The leading 1 keeps the result nonzero for AlignUp.
uint64_t TransientAllocator::StreamAlignment(const vk::PhysicalDeviceLimits& limits) {
  // Each limit is a power of two, so the largest is a multiple of the others.
  return std::max<uint64_t>(
      {1, limits.nonCoherentAtomSize, limits.minUniformBufferOffsetAlignment, limits.minStorageBufferOffsetAlignment});
}

TransientAllocator::TransientAllocator(const VulkanDevice& device, BufferManager& buffers, PipelineManager& pipelines,
                                       SetAllocator setAllocator)
    : device_(device),
      buffers_(buffers),
      pipelines_(pipelines),
      setAllocator_(setAllocator ? std::move(setAllocator) : SetAllocator(AllocateFromDriver)),
      alignment_(StreamAlignment(device.Physical().properties.limits)) {
  // Command pools come first. If the descriptor pool cannot be made, the list stays empty and
  // PoolWithRoom makes one on the first request.
  CreatePools();
  if (auto pool = VulkanDescriptorPool::Create(device_, PoolComposition()))
    descriptorPools_.push_back(DescriptorPool{std::move(pool), 0});
}

void TransientAllocator::CreatePools() {
  const VulkanPhysicalDevice& physical = device_.Physical();
  struct Role {
    const std::optional<uint32_t>& family;
    std::unique_ptr<VulkanCommandPool>& pool;
    const char* missing;
  };
  const Role roles[] = {
      {physical.graphicsFamily, graphicsPool_, "Failed creating VulkanCommandPool, graphics queue was not found."},
      {physical.computeFamily, computePool_, "Failed creating VulkanCommandPool, compute queue was not found."},
      {physical.transferFamily, transferPool_, "Failed creating VulkanCommandPool, transfer queue was not found."},
  };
  // The loop stops at the first missing family, so the pools after it stay null. With no compute
  // family, for example, only graphicsPool_ exists. A failed Create leaves just that pool null and
  // the loop goes on.
  for (const Role& role : roles) {
    const VulkanQueue* queue = role.family ? device_.Queue(*role.family) : nullptr;
    if (!queue) {
      VORN_ERROR(role.missing);
      return;
    }
    role.pool = VulkanCommandPool::Create(device_, *queue, false);
  }
}

TransientAllocator::~TransientAllocator() = default;

VulkanCommandBuffer* TransientAllocator::Allocate(VulkanCommandPool* pool, CommandBuffers& buffers) {
  if (!pool) return nullptr;
  // Buffers kept from earlier frames are handed out before new ones. With three kept and `used`
  // reset to 0, calls one to three return list[0..2] and the fourth allocates, making the list
  // four long.
  if (buffers.used < buffers.list.size()) return buffers.list[buffers.used++].get();
  std::unique_ptr<VulkanCommandBuffer> buffer = VulkanCommandBuffer::Allocate(*pool);
  if (!buffer) return nullptr;
  buffers.list.push_back(std::move(buffer));
  ++buffers.used;
  return buffers.list.back().get();
}

VulkanCommandBuffer* TransientAllocator::AllocateCommandBuffer() {
  return Allocate(graphicsPool_.get(), commandBuffers_);
}

VulkanCommandBuffer* TransientAllocator::AllocateTransferCommandBuffer() {
  return Allocate(transferPool_.get(), transferCommandBuffers_);
}

VulkanFramebuffer* TransientAllocator::GetFramebuffer(const FramebufferDescription& description) {
  // The render pass is looked up on every call. The framebuffer is owned here until Reset clears
  // the list.
  const VulkanRenderPass* renderPass = pipelines_.GetRenderPass(description.renderPass);
  if (!renderPass) return nullptr;
  std::unique_ptr<VulkanFramebuffer> framebuffer = VulkanFramebuffer::Create(device_, *renderPass, description);
  if (!framebuffer) return nullptr;
  framebuffers_.push_back(std::move(framebuffer));
  return framebuffers_.back().get();
}

TransientAllocator::DescriptorPool* TransientAllocator::PoolWithRoom() {
  // A pool is picked while `allocated` is below kSetsPerPool. The returned pointer points into the
  // vector and is stale after the next push_back.
  for (DescriptorPool& pool : descriptorPools_)
    if (pool.allocated < kSetsPerPool) return &pool;
  std::unique_ptr<VulkanDescriptorPool> pool = VulkanDescriptorPool::Create(device_, PoolComposition());
  if (!pool) return nullptr;
  descriptorPools_.push_back(DescriptorPool{std::move(pool), 0});
  return &descriptorPools_.back();
}

vk::DescriptorSet TransientAllocator::AllocateDescriptorSet(vk::DescriptorSetLayout layout) {
  // Each pass calls PoolWithRoom again, so a pointer from before a new pool was appended is never
  // used.
  for (;;) {
    DescriptorPool* pool = PoolWithRoom();
    if (!pool) return {};
    const vk::DescriptorSetAllocateInfo info(pool->pool->Handle(), 1, &layout);
    vk::DescriptorSet set;
    const vk::Result result = setAllocator_(device_.Handle(), info, &set);
    if (result == vk::Result::eSuccess) {
      // Example: pool A holds 10 sets and reports out of pool memory. A is marked full, the next
      // pass makes pool B, and a success there leaves B.allocated at 1.
      ++pool->allocated;
      // Sets are only recorded for DescriptorSetCount and dropped at Reset; they are never freed
      // one by one.
      descriptorSets_.push_back(set);
      return set;
    }
    // A pool whose descriptors of one type run out before its last set counts as full until the reset,
    // and the set comes from the next pool. Only a fresh pool failing means the layout cannot be served.
    const bool ranDry = result == vk::Result::eErrorOutOfPoolMemory || result == vk::Result::eErrorFragmentedPool;
    if (!ranDry || pool->allocated == 0) {
      VORN_ERROR("Failed creating descriptor set, error: " << vk::to_string(result));
      return {};
    }
    pool->allocated = kSetsPerPool;
  }
}

StreamAllocation TransientAllocator::AllocateStream(uint64_t size) {
  // Oversized requests fail before the lock is taken. A size of 0 returns an allocation that
  // IsValid reports as invalid.
  if (size > kStreamBufferSize) return {};
  ScopedLock lock(streamLock_);
  // Example with alignment 256: used = 1048000 rounds up to 1048064, and adding 600 gives 1048664,
  // which is over 1048576. A new buffer is taken and the old tail is left unused.
  if (streamBuffers_.empty() || AlignUp(streamBuffers_.back().used, alignment_) + size > kStreamBufferSize) {
    SoftHandle handle = buffers_.AcquireSoftware();
    if (!handle.IsValid() || handle.extra.size == 0 || !handle.extra.mapped) return {};
    VulkanSoftwareBuffer* buffer = buffers_.GetSoftware(handle);
    if (!buffer) return {};
    auto* mapped = static_cast<uint8_t*>(handle.extra.mapped);
    streamBuffers_.push_back(StreamBuffer{std::move(handle), buffer, mapped, 0});
  }
  StreamBuffer& last = streamBuffers_.back();
  const uint64_t offset = AlignUp(last.used, alignment_);
  // The next range starts at the rounded-up end, so gaps of at most alignment - 1 bytes lie
  // between ranges.
  last.used = offset + size;
  return StreamAllocation{last.handle, offset, size, last.mapped + offset};
}

bool TransientAllocator::FlushStreams() {
  ScopedLock lock(streamLock_);
  bool flushed = true;
  for (StreamBuffer& stream : streamBuffers_)
    if (stream.used > 0) flushed = stream.buffer->Flush(0, stream.used) && flushed;
  return flushed;
}

size_t TransientAllocator::StreamBufferCount() const {
  ScopedLock lock(streamLock_);
  return streamBuffers_.size();
}

void TransientAllocator::ResetCommandPool(VulkanCommandPool* pool) {
  if (!pool) return;
  const vk::Result result = device_.Handle().resetCommandPool(pool->Handle(), {});
  // A failed reset is only logged; Reset has no result to report it through.
  if (result != vk::Result::eSuccess) VORN_ERROR("Failed resetting command pool, error: " << vk::to_string(result));
}

void TransientAllocator::Reset() {
  {
    // The buffer manager takes the dropped buffers back at its next collection.
    ScopedLock lock(streamLock_);
    // Only the streams take the lock, since AllocateStream is the one call made from any thread.
    streamBuffers_.clear();
  }
  // The pools were made without the free-individual-sets flag: resetting them returns every set.
  descriptorSets_.clear();
  for (DescriptorPool& pool : descriptorPools_) {
    device_.Handle().resetDescriptorPool(pool.pool->Handle());
    pool.allocated = 0;
  }
  framebuffers_.clear();
  // The pool resets return every command buffer to the initial state; they are handed out again.
  ResetCommandPool(graphicsPool_.get());
  ResetCommandPool(transferPool_.get());
  // Zeroing `used` makes Allocate hand out the kept buffers from the start of each list again.
  commandBuffers_.used = 0;
  transferCommandBuffers_.used = 0;
}

}  // namespace vorn
