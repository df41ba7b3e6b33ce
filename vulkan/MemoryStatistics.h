// Figures of the memory allocator for one memory type, one heap or all memory.
#pragma once

#include <cstdint>
#include <vector>

namespace vorn {

// Sizes are in bytes. Minimum, average and maximum of an empty set are 0.
struct MemoryStatistics {
  uint32_t blockCount = 0;  // device memory objects, dedicated ones included
  uint32_t allocationCount = 0;
  uint32_t unusedRangeCount = 0;
  uint64_t blockBytes = 0;
  uint64_t usedBytes = 0;
  uint64_t unusedBytes = 0;
  uint64_t allocationSizeMin = 0;
  uint64_t allocationSizeAvg = 0;
  uint64_t allocationSizeMax = 0;
  uint64_t unusedRangeSizeMin = 0;
  uint64_t unusedRangeSizeAvg = 0;
  uint64_t unusedRangeSizeMax = 0;

  void AddBlock(uint64_t size);
  void AddAllocation(uint64_t size);
  void AddUnusedRange(uint64_t size);
  void Merge(const MemoryStatistics& other);
  // Recomputes the averages from the totals; call after the last Add or Merge.
  void Finish();
};

struct AllocatorStatistics {
  std::vector<MemoryStatistics> memoryTypes;
  std::vector<MemoryStatistics> memoryHeaps;
  MemoryStatistics total;
};

}  // namespace vorn
