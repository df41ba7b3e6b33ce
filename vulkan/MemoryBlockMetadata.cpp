// Free ranges are kept both by offset (to merge neighbours) and by size (for best fit).
#include "vulkan/MemoryBlockMetadata.h"

#include "platform/Fatal.h"

namespace vorn {

namespace {
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }
}  // namespace

MemoryBlockMetadata::MemoryBlockMetadata(uint64_t size) : size_(size) {
  if (size > 0) InsertFree(0, size);
}

void MemoryBlockMetadata::InsertFree(uint64_t offset, uint64_t size) {
  free_.emplace(offset, size);
  freeBySize_.emplace(size, offset);
}

void MemoryBlockMetadata::EraseFree(std::map<uint64_t, uint64_t>::iterator it) {
  auto [first, last] = freeBySize_.equal_range(it->second);
  for (auto bySize = first; bySize != last; ++bySize) {
    if (bySize->second == it->first) {
      freeBySize_.erase(bySize);
      break;
    }
  }
  free_.erase(it);
}

std::optional<uint64_t> MemoryBlockMetadata::Allocate(uint64_t size, uint64_t alignment) {
  if (size == 0 || size > size_) return std::nullopt;
  if (alignment == 0) alignment = 1;
  // Smallest free range first; alignment padding may make a range too small, so keep looking.
  for (auto it = freeBySize_.lower_bound(size); it != freeBySize_.end(); ++it) {
    const uint64_t rangeOffset = it->second, rangeSize = it->first;
    const uint64_t offset = AlignUp(rangeOffset, alignment);
    const uint64_t padding = offset - rangeOffset;
    if (padding > rangeSize || rangeSize - padding < size) continue;
    EraseFree(free_.find(rangeOffset));
    if (padding > 0) InsertFree(rangeOffset, padding);
    const uint64_t tail = rangeSize - padding - size;
    if (tail > 0) InsertFree(offset + size, tail);
    allocations_.emplace(offset, size);
    return offset;
  }
  return std::nullopt;
}

void MemoryBlockMetadata::Free(uint64_t offset) {
  auto allocation = allocations_.find(offset);
  if (allocation == allocations_.end()) FatalError("Freeing a memory range that was never allocated");
  uint64_t start = offset, end = offset + allocation->second;
  allocations_.erase(allocation);
  auto next = free_.lower_bound(end);
  if (next != free_.end() && next->first == end) {
    end += next->second;
    EraseFree(next);
  }
  auto after = free_.lower_bound(start);
  if (after != free_.begin()) {
    auto previous = std::prev(after);
    if (previous->first + previous->second == start) {
      start = previous->first;
      EraseFree(previous);
    }
  }
  InsertFree(start, end - start);
}

void MemoryBlockMetadata::AddTo(MemoryStatistics& statistics) const {
  statistics.AddBlock(size_);
  for (const auto& [offset, size] : allocations_) statistics.AddAllocation(size);
  for (const auto& [offset, size] : free_) statistics.AddUnusedRange(size);
}

}  // namespace vorn
