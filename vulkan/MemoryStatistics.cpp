// Accumulating allocator figures; minimums only count non-empty sets.
#include "vulkan/MemoryStatistics.h"

#include <algorithm>

namespace vorn {

namespace {
// Folds another set's minimum and maximum into this one. An empty other set changes nothing. While
// this set is still empty its minimum is taken outright, because the 0 it holds would otherwise
// win every std::min. For example, count 0, min 0 and other min 40 gives min 40. The maximum needs
// no such case, since 0 is already the lowest unsigned value.
void MergeRange(uint64_t& min, uint64_t& max, uint32_t countBefore, uint64_t otherMin, uint64_t otherMax,
                uint32_t otherCount) {
  if (otherCount == 0) return;
  min = countBefore == 0 ? otherMin : std::min(min, otherMin);
  max = std::max(max, otherMax);
}
}  // namespace

void MemoryStatistics::AddBlock(uint64_t size) {
  ++blockCount;
  blockBytes += size;
}

void MemoryStatistics::AddAllocation(uint64_t size) {
  // The count is read before it is incremented, so the first allocation sets the minimum instead
  // of being compared with the empty 0.
  MergeRange(allocationSizeMin, allocationSizeMax, allocationCount, size, size, 1);
  ++allocationCount;
  usedBytes += size;
}

void MemoryStatistics::AddUnusedRange(uint64_t size) {
  MergeRange(unusedRangeSizeMin, unusedRangeSizeMax, unusedRangeCount, size, size, 1);
  ++unusedRangeCount;
  unusedBytes += size;
}

// The range merges come before the counts are added, because MergeRange reads this set's counts as
// the sizes before merging.
void MemoryStatistics::Merge(const MemoryStatistics& other) {
  MergeRange(allocationSizeMin, allocationSizeMax, allocationCount, other.allocationSizeMin, other.allocationSizeMax,
             other.allocationCount);
  MergeRange(unusedRangeSizeMin, unusedRangeSizeMax, unusedRangeCount, other.unusedRangeSizeMin,
             other.unusedRangeSizeMax, other.unusedRangeCount);
  blockCount += other.blockCount;
  allocationCount += other.allocationCount;
  unusedRangeCount += other.unusedRangeCount;
  blockBytes += other.blockBytes;
  usedBytes += other.usedBytes;
  unusedBytes += other.unusedBytes;
}

void MemoryStatistics::Finish() {
  // Integer division truncates: 10 bytes over 3 allocations averages 3.
  allocationSizeAvg = allocationCount == 0 ? 0 : usedBytes / allocationCount;
  unusedRangeSizeAvg = unusedRangeCount == 0 ? 0 : unusedBytes / unusedRangeCount;
}

}  // namespace vorn
