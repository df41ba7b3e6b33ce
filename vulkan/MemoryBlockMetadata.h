// Which byte ranges of one device memory block are in use: best-fit placement with alignment.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>

#include "vulkan/MemoryStatistics.h"

namespace vorn {

// Not locked: the allocator's pool lock guards it.
class MemoryBlockMetadata {
 public:
  explicit MemoryBlockMetadata(uint64_t size);

  // Offset of a new range of `size` bytes aligned to `alignment` (a power of two), or nullopt.
  std::optional<uint64_t> Allocate(uint64_t size, uint64_t alignment);
  // Frees the range that starts at `offset`; an unknown offset is a programming error.
  void Free(uint64_t offset);

  uint64_t Size() const { return size_; }
  bool Empty() const { return allocations_.empty(); }
  // Adds this block, its allocations and its unused ranges.
  void AddTo(MemoryStatistics& statistics) const;

 private:
  void InsertFree(uint64_t offset, uint64_t size);
  void EraseFree(std::map<uint64_t, uint64_t>::iterator it);

  uint64_t size_;
  std::map<uint64_t, uint64_t> free_;                   // offset -> size, never adjacent
  std::multimap<uint64_t, uint64_t> freeBySize_;        // size -> offset
  std::unordered_map<uint64_t, uint64_t> allocations_;  // offset -> size
};

}  // namespace vorn
