// Block sub-allocation per memory type, dedicated allocations for large or driver-preferred requests.
#include "vulkan/VulkanMemoryAllocator.h"

#include <algorithm>
#include <bit>

#include "platform/Fatal.h"
#include "platform/Log.h"
#include "vulkan/MemoryBlockMetadata.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

namespace {

// Used for memory types whose heap is larger than kSmallHeapLimit. Smaller heaps use an eighth of
// the heap instead.
constexpr vk::DeviceSize kLargeHeapBlockSize = 256ull << 20;
constexpr vk::DeviceSize kSmallHeapLimit = 1ull << 30;
// New blocks start at an eighth of the preferred size and double while the type fills up.
constexpr int kBlockSizeShiftMax = 3;

// Works for alignments that are not powers of two; for example, 100 with alignment 64 gives 128.
// An alignment of 0 or 1 leaves the value unchanged.
vk::DeviceSize AlignUp(vk::DeviceSize value, vk::DeviceSize alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

// For example, 100 with alignment 64 gives 64.
vk::DeviceSize AlignDown(vk::DeviceSize value, vk::DeviceSize alignment) {
  return alignment <= 1 ? value : value / alignment * alignment;
}

}  // namespace

// One device memory object split up by its metadata. mapped is the base of a mapping kept for the
// block's whole life, or null when the memory is not host-visible. poolIndex lets Free find the
// owning pool from the block pointer alone.
class MemoryBlock {
 public:
  MemoryBlock(vk::DeviceMemory memory, vk::DeviceSize size, void* mapped)
      : memory(memory), mapped(static_cast<uint8_t*>(mapped)), metadata(size) {}
  vk::DeviceMemory memory;
  uint8_t* mapped;
  MemoryBlockMetadata metadata;
  size_t poolIndex = 0;
};

// Both lists are guarded by mutex. Blocks are freed when a second one in the pool empties, or when
// the allocator is destroyed.
struct VulkanMemoryAllocator::Pool {
  std::mutex mutex;
  std::vector<std::unique_ptr<MemoryBlock>> blocks;
  // Dedicated allocations of this memory type: memory -> size.
  std::vector<std::pair<vk::DeviceMemory, vk::DeviceSize>> dedicated;
};

std::unique_ptr<VulkanMemoryAllocator> VulkanMemoryAllocator::Create(const VulkanDevice& device) {
  VORN_INFO("Creating VulkanMemoryAllocator");
  LogScope scope;
  const VulkanPhysicalDevice& physical = device.Physical();
  if (physical.memoryProperties.memoryTypeCount == 0) {
    VORN_ERROR("Failed creating allocator, error: " << vk::to_string(vk::Result::eErrorInitializationFailed));
    return nullptr;
  }
  Limits limits;
  // Both limits are clamped to at least 1 so alignment math never divides by zero and a reported 0
  // acts as no constraint.
  limits.bufferImageGranularity = std::max<vk::DeviceSize>(1, physical.properties.limits.bufferImageGranularity);
  limits.nonCoherentAtomSize = std::max<vk::DeviceSize>(1, physical.properties.limits.nonCoherentAtomSize);
  limits.maxAllocationSize = physical.maintenance3.maxMemoryAllocationSize;
  std::unique_ptr<VulkanMemoryAllocator> allocator(
      new VulkanMemoryAllocator(device.Handle(), physical.memoryProperties, limits));
  // The budget is read once, only when the extension was enabled on the device. It is a snapshot
  // that nothing here refreshes.
  if (device.HasEnabledExtension(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME)) {
    vk::PhysicalDeviceMemoryProperties2 properties2;
    vk::PhysicalDeviceMemoryBudgetPropertiesEXT budget;
    properties2.pNext = &budget;
    physical.handle.getMemoryProperties2(&properties2);
    // Cleared so the stored copy holds no pointer into this function's locals.
    budget.pNext = nullptr;
    allocator->budget_ = budget;
  }
  VORN_INFO("Successfully created VulkanMemoryAllocator");
  return allocator;
}

VulkanMemoryAllocator::VulkanMemoryAllocator(vk::Device device, const vk::PhysicalDeviceMemoryProperties& properties,
                                             const Limits& limits)
    : device_(device), properties_(properties), limits_(limits) {
  // Two pools per memory type. Pool 2t holds linear resources and every dedicated allocation of
  // type t; pool 2t+1 holds optimal-tiling images. Granularity conflicts therefore never arise
  // inside a block; for example, type 3 uses pools 6 and 7.
  pools_.resize(size_t(properties.memoryTypeCount) * 2);
  for (auto& pool : pools_) pool = std::make_unique<Pool>();
}

VulkanMemoryAllocator::~VulkanMemoryAllocator() {
  // Empty blocks kept for reuse are ours to free; anything else still allocated is the owner's leak.
  for (auto& pool : pools_) {
    for (auto& block : pool->blocks) {
      // Logged once per non-empty block; the memory is freed regardless.
      if (!block->metadata.Empty()) VORN_WARN("Destroying VulkanMemoryAllocator with live allocations.");
      device_.freeMemory(block->memory);
    }
    for (auto& [memory, size] : pool->dedicated) device_.freeMemory(memory);
  }
}

bool VulkanMemoryAllocator::IsHostVisible(uint32_t memoryType) const {
  return bool(properties_.memoryTypes[memoryType].propertyFlags & vk::MemoryPropertyFlagBits::eHostVisible);
}

bool VulkanMemoryAllocator::IsHostCoherent(uint32_t memoryType) const {
  return bool(properties_.memoryTypes[memoryType].propertyFlags & vk::MemoryPropertyFlagBits::eHostCoherent);
}

// Among the types allowed by typeBits that have every required flag, picks the one missing the
// fewest preferred flags. Preferred is only device-local, so the cost is 0 or 1, and ties go to
// the lowest index. For example, CpuToGpu with type 0 device-local, type 1 host-visible and type 2
// both: type 0 lacks a required flag, type 1 costs 1, type 2 costs 0 and wins.
std::optional<uint32_t> VulkanMemoryAllocator::FindMemoryType(const vk::PhysicalDeviceMemoryProperties& properties,
                                                              uint32_t typeBits, Usage usage,
                                                              vk::MemoryPropertyFlags required) {
  vk::MemoryPropertyFlags preferred = vk::MemoryPropertyFlagBits::eDeviceLocal;
  if (usage == Usage::CpuToGpu) required |= vk::MemoryPropertyFlagBits::eHostVisible;
  std::optional<uint32_t> best;
  int bestCost = 0;
  for (uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
    if (!(typeBits & (1u << i))) continue;
    const vk::MemoryPropertyFlags flags = properties.memoryTypes[i].propertyFlags;
    if ((flags & required) != required) continue;
    const int cost = std::popcount(static_cast<uint32_t>(preferred & ~flags));
    if (!best || cost < bestCost) {
      best = i;
      bestCost = cost;
    }
  }
  return best;
}

// For example, a 512 MiB heap gives 64 MiB blocks and an 8 GiB heap gives 256 MiB. The result is
// capped by the driver's maximum allocation size and is never 0.
vk::DeviceSize VulkanMemoryAllocator::PreferredBlockSize(uint32_t memoryType) const {
  const vk::DeviceSize heapSize = properties_.memoryHeaps[properties_.memoryTypes[memoryType].heapIndex].size;
  const vk::DeviceSize preferred = heapSize <= kSmallHeapLimit ? heapSize / 8 : kLargeHeapBlockSize;
  return std::max<vk::DeviceSize>(1, std::min(preferred, limits_.maxAllocationSize));
}

// Host-visible memory is mapped whole, once, at allocation. If mapping fails, the memory is freed
// and memory reset, so the caller holds nothing.
vk::Result VulkanMemoryAllocator::AllocateDeviceMemory(const vk::MemoryAllocateInfo& info, vk::DeviceMemory& memory,
                                                       void** mapped) {
  vk::Result result = device_.allocateMemory(&info, nullptr, &memory);
  if (result != vk::Result::eSuccess) return result;
  ++deviceMemoryAllocations_;
  *mapped = nullptr;
  if (IsHostVisible(info.memoryTypeIndex)) {
    result = device_.mapMemory(memory, 0, VK_WHOLE_SIZE, {}, mapped);
    if (result != vk::Result::eSuccess) {
      device_.freeMemory(memory);
      memory = nullptr;
      return result;
    }
  }
  return vk::Result::eSuccess;
}

vk::Result VulkanMemoryAllocator::Allocate(const Request& request, MemoryAllocation& allocation) {
  // Reset first so every failure path leaves an empty allocation, which Free treats as nothing to
  // release.
  allocation = {};
  const vk::MemoryRequirements& requirements = request.requirements;
  if (requirements.size == 0) return vk::Result::eErrorInitializationFailed;
  std::optional<uint32_t> memoryType =
      FindMemoryType(properties_, requirements.memoryTypeBits, request.usage, request.requiredFlags);
  // No allowed memory type has all the required flags.
  if (!memoryType) return vk::Result::eErrorFeatureNotPresent;
  // Host ranges that are not coherent are flushed in whole atoms: give each range whole atoms so a
  // flush never touches a neighbour.
  vk::DeviceSize size = requirements.size;
  vk::DeviceSize alignment = std::max<vk::DeviceSize>(1, requirements.alignment);
  if (IsHostVisible(*memoryType) && !IsHostCoherent(*memoryType)) {
    // For example, size 100 with a 64-byte atom becomes 128, and the alignment rises to at least
    // 64.
    size = AlignUp(size, limits_.nonCoherentAtomSize);
    alignment = std::max(alignment, limits_.nonCoherentAtomSize);
  }
  // Checked after the atom padding, because the padded size is what gets allocated.
  if (size > limits_.maxAllocationSize) return vk::Result::eErrorOutOfDeviceMemory;
  // Dedicated when the driver prefers or requires it, or when the request exceeds half a preferred
  // block. For example, with 256 MiB blocks a 200 MiB request gets its own memory.
  if (request.dedicatedRequired || request.dedicatedPreferred || size > PreferredBlockSize(*memoryType) / 2)
    return AllocateDedicated(request, *memoryType, size, allocation);
  // Linear and optimal resources need separate pools only when the granularity exceeds 1;
  // otherwise both use the even pool.
  const bool separateKinds = limits_.bufferImageGranularity > 1;
  const size_t poolIndex = size_t(*memoryType) * 2 + (separateKinds && request.kind == ResourceKind::Optimal ? 1 : 0);
  return AllocateFromPool(poolIndex, *memoryType, size, alignment, allocation);
}

vk::Result VulkanMemoryAllocator::AllocateDedicated(const Request& request, uint32_t memoryType, vk::DeviceSize size,
                                                    MemoryAllocation& allocation) {
  vk::MemoryAllocateInfo info(size, memoryType);
  vk::MemoryDedicatedAllocateInfo dedicatedInfo(request.dedicatedImage, request.dedicatedBuffer);
  // The dedicated-allocation struct is chained only when the driver asked for dedication and a
  // resource is named. Size-driven dedication allocates plain memory.
  const bool namesResource =
      (request.dedicatedRequired || request.dedicatedPreferred) && (request.dedicatedImage || request.dedicatedBuffer);
  if (namesResource) info.pNext = &dedicatedInfo;
  vk::DeviceMemory memory;
  void* mapped = nullptr;
  const vk::Result result = AllocateDeviceMemory(info, memory, &mapped);
  if (result != vk::Result::eSuccess) return result;
  // Dedicated allocations are always recorded in the type's even pool, which is where Free and
  // Statistics look for them.
  Pool& pool = *pools_[size_t(memoryType) * 2];
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.dedicated.emplace_back(memory, size);
  }
  allocation.memory = memory;
  allocation.offset = 0;
  allocation.size = size;
  allocation.memoryType = memoryType;
  allocation.mapped = mapped;
  allocation.dedicated = true;
  allocation.hostCoherent = IsHostCoherent(memoryType);
  return vk::Result::eSuccess;
}

vk::Result VulkanMemoryAllocator::AllocateFromPool(size_t poolIndex, uint32_t memoryType, vk::DeviceSize size,
                                                   vk::DeviceSize alignment, MemoryAllocation& allocation) {
  Pool& pool = *pools_[poolIndex];
  // The lock is held through any new device allocation, so concurrent requests to the same pool
  // run one at a time.
  std::lock_guard<std::mutex> lock(pool.mutex);
  MemoryBlock* chosen = nullptr;
  std::optional<uint64_t> offset;
  // First fit: the earliest block whose metadata accepts the size and alignment is used.
  for (auto& block : pool.blocks) {
    offset = block->metadata.Allocate(size, alignment);
    if (offset) {
      chosen = block.get();
      break;
    }
  }
  if (!chosen) {
    vk::DeviceSize largest = 0;
    for (auto& block : pool.blocks) largest = std::max(largest, block->metadata.Size());
    vk::DeviceSize blockSize = PreferredBlockSize(memoryType);
    // Shrinks the new block at most three times while half of it would still exceed every existing
    // block and hold the request twice over. For example, with a 256 MiB preferred size, no blocks
    // and a 1 MiB request, this gives 128, then 64, then 32 MiB. With a 32 MiB block already
    // present, the next new block is 64 MiB.
    for (int shift = 0; shift < kBlockSizeShiftMax; ++shift) {
      const vk::DeviceSize smaller = blockSize / 2;
      if (smaller <= largest || smaller < size * 2) break;
      blockSize = smaller;
    }
    vk::DeviceMemory memory;
    void* mapped = nullptr;
    vk::Result result = vk::Result::eErrorOutOfDeviceMemory;
    // When the driver refuses a block, smaller ones may still fit.
    while (blockSize >= size) {
      result = AllocateDeviceMemory(vk::MemoryAllocateInfo(blockSize, memoryType), memory, &mapped);
      if (result == vk::Result::eSuccess) break;
      blockSize /= 2;
    }
    if (result != vk::Result::eSuccess) return result;
    pool.blocks.push_back(std::make_unique<MemoryBlock>(memory, blockSize, mapped));
    chosen = pool.blocks.back().get();
    chosen->poolIndex = poolIndex;
    offset = chosen->metadata.Allocate(size, alignment);
    // A fresh block is at least the request's size and starts at offset 0, so metadata refusing it
    // breaks an invariant.
    if (!offset) FatalError("A new memory block cannot hold the allocation it was made for");
  }
  allocation.memory = chosen->memory;
  allocation.offset = *offset;
  allocation.size = size;
  allocation.memoryType = memoryType;
  // Points into the block's whole-block mapping at this allocation's offset.
  allocation.mapped = chosen->mapped ? chosen->mapped + *offset : nullptr;
  allocation.dedicated = false;
  allocation.hostCoherent = IsHostCoherent(memoryType);
  allocation.block = chosen;
  return vk::Result::eSuccess;
}

void VulkanMemoryAllocator::Free(MemoryAllocation& allocation) {
  // An empty allocation, including one already freed, makes this a no-op.
  if (!allocation.memory) return;
  if (allocation.dedicated) {
    Pool& pool = *pools_[size_t(allocation.memoryType) * 2];
    {
      std::lock_guard<std::mutex> lock(pool.mutex);
      auto it = std::find_if(pool.dedicated.begin(), pool.dedicated.end(),
                             [&](const auto& entry) { return entry.first == allocation.memory; });
      VORN_EXPECTS(it != pool.dedicated.end(), "Freeing a dedicated allocation the allocator does not own");
      pool.dedicated.erase(it);
    }
    // Freed outside the pool lock; the entry is already gone from the list.
    device_.freeMemory(allocation.memory);
  } else {
    MemoryBlock* block = allocation.block;
    VORN_EXPECTS(block != nullptr, "Freeing an allocation without its block");
    Pool& pool = *pools_[block->poolIndex];
    vk::DeviceMemory release;
    {
      std::lock_guard<std::mutex> lock(pool.mutex);
      block->metadata.Free(allocation.offset);
      // Keep one empty block per pool so alternating allocate/free does not churn device memory.
      if (block->metadata.Empty()) {
        // For example, with one block, allocating and then freeing leaves it in place. If a second
        // block also empties, that one is freed.
        const size_t empties =
            std::count_if(pool.blocks.begin(), pool.blocks.end(), [](const auto& b) { return b->metadata.Empty(); });
        if (empties > 1) {
          release = block->memory;
          std::erase_if(pool.blocks, [&](const auto& b) { return b.get() == block; });
        }
      }
    }
    // release stays null unless a block was dropped, and the device call happens after the lock is
    // released.
    if (release) device_.freeMemory(release);
  }
  allocation = {};
}

// On any failure after the buffer is created, it is destroyed. If binding failed, the memory is
// freed too, so the caller gets a null buffer and an empty allocation.
vk::Result VulkanMemoryAllocator::CreateBuffer(const vk::BufferCreateInfo& info, Usage usage,
                                               vk::MemoryPropertyFlags requiredFlags, vk::Buffer& buffer,
                                               MemoryAllocation& allocation) {
  buffer = nullptr;
  allocation = {};
  // Vulkan has no empty buffers: refuse as an empty memory request is refused.
  if (info.size == 0) return vk::Result::eErrorInitializationFailed;
  vk::Result result = device_.createBuffer(&info, nullptr, &buffer);
  if (result != vk::Result::eSuccess) return result;
  // Chained so the query also reports whether the driver prefers or requires dedicated memory for
  // this buffer.
  vk::MemoryDedicatedRequirements dedicated;
  vk::MemoryRequirements2 requirements2;
  requirements2.pNext = &dedicated;
  vk::BufferMemoryRequirementsInfo2 query(buffer);
  device_.getBufferMemoryRequirements2(&query, &requirements2);
  Request request;
  request.requirements = requirements2.memoryRequirements;
  request.usage = usage;
  request.requiredFlags = requiredFlags;
  request.kind = ResourceKind::Linear;
  request.dedicatedPreferred = dedicated.prefersDedicatedAllocation;
  request.dedicatedRequired = dedicated.requiresDedicatedAllocation;
  // Named so the dedicated path can tie the memory to this buffer when the driver asks for it.
  request.dedicatedBuffer = buffer;
  result = Allocate(request, allocation);
  if (result == vk::Result::eSuccess) {
    result = device_.bindBufferMemory(buffer, allocation.memory, allocation.offset);
    if (result != vk::Result::eSuccess) Free(allocation);
  }
  if (result != vk::Result::eSuccess) {
    device_.destroyBuffer(buffer);
    buffer = nullptr;
  }
  return result;
}

// Unlike CreateBuffer, no extra property flags can be required. Tiling decides the resource kind
// and thus which pool serves the image.
vk::Result VulkanMemoryAllocator::CreateImage(const vk::ImageCreateInfo& info, Usage usage, vk::Image& image,
                                              MemoryAllocation& allocation) {
  image = nullptr;
  allocation = {};
  vk::Result result = device_.createImage(&info, nullptr, &image);
  if (result != vk::Result::eSuccess) return result;
  vk::MemoryDedicatedRequirements dedicated;
  vk::MemoryRequirements2 requirements2;
  requirements2.pNext = &dedicated;
  vk::ImageMemoryRequirementsInfo2 query(image);
  device_.getImageMemoryRequirements2(&query, &requirements2);
  Request request;
  request.requirements = requirements2.memoryRequirements;
  request.usage = usage;
  // Any tiling other than optimal is treated as linear for pool choice.
  request.kind = info.tiling == vk::ImageTiling::eOptimal ? ResourceKind::Optimal : ResourceKind::Linear;
  request.dedicatedPreferred = dedicated.prefersDedicatedAllocation;
  request.dedicatedRequired = dedicated.requiresDedicatedAllocation;
  request.dedicatedImage = image;
  result = Allocate(request, allocation);
  if (result == vk::Result::eSuccess) {
    result = device_.bindImageMemory(image, allocation.memory, allocation.offset);
    if (result != vk::Result::eSuccess) Free(allocation);
  }
  if (result != vk::Result::eSuccess) {
    device_.destroyImage(image);
    image = nullptr;
  }
  return result;
}

// Destroys the resource before freeing its memory; an empty buffer or allocation is skipped.
void VulkanMemoryAllocator::DestroyBuffer(vk::Buffer buffer, MemoryAllocation& allocation) {
  if (buffer) device_.destroyBuffer(buffer);
  Free(allocation);
}

void VulkanMemoryAllocator::DestroyImage(vk::Image image, MemoryAllocation& allocation) {
  if (image) device_.destroyImage(image);
  Free(allocation);
}

// Clamps offset and size to the allocation, widens the range to whole atoms relative to the memory
// object and caps it at the allocation's end. For example, an allocation at 256 of size 200, atom
// 64, offset 10 and size 20 gives begin 256, end min(320, 456) = 320, length 64. VK_WHOLE_SIZE
// from offset 0 gives 256 with length 200.
std::pair<vk::DeviceSize, vk::DeviceSize> VulkanMemoryAllocator::AtomRange(vk::DeviceSize allocationOffset,
                                                                           vk::DeviceSize allocationSize,
                                                                           vk::DeviceSize offset, vk::DeviceSize size,
                                                                           vk::DeviceSize atom) {
  atom = std::max<vk::DeviceSize>(1, atom);
  const vk::DeviceSize allocationEnd = allocationOffset + allocationSize;
  offset = std::min(offset, allocationSize);
  const vk::DeviceSize available = allocationSize - offset;
  if (size == VK_WHOLE_SIZE || size > available) size = available;
  const vk::DeviceSize begin = AlignDown(allocationOffset + offset, atom);
  // Rounding up may pass the end only where the allocation itself ends off an atom boundary.
  const vk::DeviceSize end = std::min(AlignUp(allocationOffset + offset + size, atom), allocationEnd);
  return {begin, end - begin};
}

vk::Result VulkanMemoryAllocator::FlushOrInvalidate(const MemoryAllocation& allocation, vk::DeviceSize offset,
                                                    vk::DeviceSize size, bool flush) {
  // Coherent or non-host-visible memory needs no flush or invalidate, so these succeed without a
  // call.
  if (!allocation.memory || allocation.hostCoherent || !IsHostVisible(allocation.memoryType))
    return vk::Result::eSuccess;
  auto [begin, length] = AtomRange(allocation.offset, allocation.size, offset, size, limits_.nonCoherentAtomSize);
  // Happens when the offset lies at or past the allocation's end.
  if (length == 0) return vk::Result::eSuccess;
  const vk::MappedMemoryRange range(allocation.memory, begin, length);
  return flush ? device_.flushMappedMemoryRanges(1, &range) : device_.invalidateMappedMemoryRanges(1, &range);
}

vk::Result VulkanMemoryAllocator::Flush(const MemoryAllocation& allocation, vk::DeviceSize offset,
                                        vk::DeviceSize size) {
  return FlushOrInvalidate(allocation, offset, size, true);
}

vk::Result VulkanMemoryAllocator::Invalidate(const MemoryAllocation& allocation, vk::DeviceSize offset,
                                             vk::DeviceSize size) {
  return FlushOrInvalidate(allocation, offset, size, false);
}

// Each pool adds into its memory type (pool index / 2). A dedicated allocation counts as one block
// fully used. Types are then merged into their heap and the total before each is finished once.
AllocatorStatistics VulkanMemoryAllocator::Statistics() const {
  AllocatorStatistics statistics;
  statistics.memoryTypes.resize(properties_.memoryTypeCount);
  statistics.memoryHeaps.resize(properties_.memoryHeapCount);
  for (size_t i = 0; i < pools_.size(); ++i) {
    Pool& pool = *pools_[i];
    MemoryStatistics& type = statistics.memoryTypes[i / 2];
    std::lock_guard<std::mutex> lock(pool.mutex);
    for (const auto& block : pool.blocks) block->metadata.AddTo(type);
    for (const auto& [memory, size] : pool.dedicated) {
      type.AddBlock(size);
      type.AddAllocation(size);
    }
  }
  for (uint32_t i = 0; i < properties_.memoryTypeCount; ++i) {
    statistics.memoryHeaps[properties_.memoryTypes[i].heapIndex].Merge(statistics.memoryTypes[i]);
    statistics.total.Merge(statistics.memoryTypes[i]);
    statistics.memoryTypes[i].Finish();
  }
  for (MemoryStatistics& heap : statistics.memoryHeaps) heap.Finish();
  statistics.total.Finish();
  return statistics;
}

}  // namespace vorn
