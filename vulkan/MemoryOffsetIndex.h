// Finds the bookkeeping node of an allocated range from the range's offset, for freeing by offset.
#pragma once

#include <cstdint>
#include <vector>

namespace vorn {

// Open addressing with linear probing: once the table has grown to the block's busiest moment,
// inserting and taking allocate nothing. Not locked: the owner's lock guards it.
class MemoryOffsetIndex {
 public:
  static constexpr uint32_t kMissing = UINT32_MAX;

  // `offset` must not be in the table already.
  void Insert(uint64_t offset, uint32_t node);
  // Removes the entry and returns its node, or kMissing when the offset is not in the table.
  uint32_t Take(uint64_t offset);
  size_t Count() const { return count_; }

 private:
  struct Slot {
    uint64_t offset = kEmpty;
    uint32_t node = kMissing;
  };
  // No range starts at the last byte address there is.
  static constexpr uint64_t kEmpty = UINT64_MAX;

  size_t Home(uint64_t offset) const;
  void Grow();

  std::vector<Slot> slots_;
  size_t count_ = 0;
  unsigned shift_ = 64;  // 64 - log2(slot count)
};

}  // namespace vorn
