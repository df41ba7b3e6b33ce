// The device's memory allocator: sub-allocates buffers and images from large blocks per memory type.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "vulkan/MemoryAllocation.h"
#include "vulkan/MemoryStatistics.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;

// Thread-safe: every memory type has its own lock. Host-visible memory stays mapped for its life.
class VulkanMemoryAllocator {
 public:
  enum class Usage { GpuOnly, CpuToGpu };
  // Linear (buffers, linear images) and optimal-tiling images may not share a granularity page.
  enum class ResourceKind { Linear, Optimal };

  struct Limits {
    vk::DeviceSize bufferImageGranularity = 1;
    vk::DeviceSize nonCoherentAtomSize = 1;
    vk::DeviceSize maxAllocationSize = VK_WHOLE_SIZE;
  };

  struct Request {
    vk::MemoryRequirements requirements;
    Usage usage = Usage::GpuOnly;
    vk::MemoryPropertyFlags requiredFlags;
    ResourceKind kind = ResourceKind::Linear;
    bool dedicatedPreferred = false;
    bool dedicatedRequired = false;
    // Named in the dedicated-allocation structure when the driver prefers or requires one.
    vk::Buffer dedicatedBuffer;
    vk::Image dedicatedImage;
  };

  // Logs its creation; null after "Failed creating allocator, error: ..." when it cannot work.
  static std::unique_ptr<VulkanMemoryAllocator> Create(const VulkanDevice& device);
  ~VulkanMemoryAllocator();
  VulkanMemoryAllocator(const VulkanMemoryAllocator&) = delete;
  VulkanMemoryAllocator& operator=(const VulkanMemoryAllocator&) = delete;

  // eErrorFeatureNotPresent when no memory type fits the request.
  vk::Result Allocate(const Request& request, MemoryAllocation& allocation);
  // Must be given every allocation back before the allocator is destroyed; clears the record.
  void Free(MemoryAllocation& allocation);

  // Create the resource, allocate its memory and bind it; nothing is left behind on failure.
  vk::Result CreateBuffer(const vk::BufferCreateInfo& info, Usage usage, vk::MemoryPropertyFlags requiredFlags,
                          vk::Buffer& buffer, MemoryAllocation& allocation);
  vk::Result CreateImage(const vk::ImageCreateInfo& info, Usage usage, vk::Image& image, MemoryAllocation& allocation);
  void DestroyBuffer(vk::Buffer buffer, MemoryAllocation& allocation);
  void DestroyImage(vk::Image image, MemoryAllocation& allocation);

  // Make host writes visible to the device, or device writes to the host; no-ops on coherent
  // memory. `size` may be VK_WHOLE_SIZE for "to the end of the allocation".
  vk::Result Flush(const MemoryAllocation& allocation, vk::DeviceSize offset, vk::DeviceSize size);
  vk::Result Invalidate(const MemoryAllocation& allocation, vk::DeviceSize offset, vk::DeviceSize size);

  AllocatorStatistics Statistics() const;
  // The heap budgets read right after creation, when the device has the memory budget extension.
  const std::optional<vk::PhysicalDeviceMemoryBudgetPropertiesEXT>& Budget() const { return budget_; }
  // How often device memory was allocated: blocks and dedicated allocations.
  uint64_t DeviceMemoryAllocationCount() const { return deviceMemoryAllocations_.load(); }
  const Limits& GetLimits() const { return limits_; }

  // The memory range to flush for `size` bytes at `offset` in an allocation: widened to whole
  // atoms and kept inside the allocation. Returns {offset in memory, size}.
  static std::pair<vk::DeviceSize, vk::DeviceSize> AtomRange(vk::DeviceSize allocationOffset,
                                                             vk::DeviceSize allocationSize, vk::DeviceSize offset,
                                                             vk::DeviceSize size, vk::DeviceSize atom);
  // Index of the best memory type for the request among `properties`, or nullopt.
  static std::optional<uint32_t> FindMemoryType(const vk::PhysicalDeviceMemoryProperties& properties, uint32_t typeBits,
                                                Usage usage, vk::MemoryPropertyFlags required);

 private:
  struct Pool;
  VulkanMemoryAllocator(vk::Device device, const vk::PhysicalDeviceMemoryProperties& properties, const Limits& limits);

  vk::DeviceSize PreferredBlockSize(uint32_t memoryType) const;
  vk::Result AllocateDedicated(const Request& request, uint32_t memoryType, vk::DeviceSize size,
                               MemoryAllocation& allocation);
  vk::Result AllocateFromPool(size_t poolIndex, uint32_t memoryType, vk::DeviceSize size, vk::DeviceSize alignment,
                              MemoryAllocation& allocation);
  vk::Result AllocateDeviceMemory(const vk::MemoryAllocateInfo& info, vk::DeviceMemory& memory, void** mapped);
  vk::Result FlushOrInvalidate(const MemoryAllocation& allocation, vk::DeviceSize offset, vk::DeviceSize size,
                               bool flush);
  bool IsHostVisible(uint32_t memoryType) const;
  bool IsHostCoherent(uint32_t memoryType) const;

  vk::Device device_;
  vk::PhysicalDeviceMemoryProperties properties_;
  Limits limits_;
  std::optional<vk::PhysicalDeviceMemoryBudgetPropertiesEXT> budget_;
  // Two pools per memory type (linear and optimal) when the granularity can make them clash.
  std::vector<std::unique_ptr<Pool>> pools_;
  std::atomic<uint64_t> deviceMemoryAllocations_{0};
};

}  // namespace vorn
