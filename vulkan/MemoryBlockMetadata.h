// Which byte ranges of one device memory block are in use: good-fit placement with alignment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "vulkan/MemoryOffsetIndex.h"
#include "vulkan/MemoryStatistics.h"

namespace vorn {

// Not locked: the allocator's pool lock guards it.
// Every range, used or unused, is a node in address order; unused ranges also sit in one list per
// size class (32 classes per power of two), found through two bit maps. Nodes are recycled, so
// once the block has seen its busiest moment, placing and freeing ranges allocates nothing.
class MemoryBlockMetadata {
 public:
  explicit MemoryBlockMetadata(uint64_t size);

  // Offset of a new range of `size` bytes aligned to `alignment` (a power of two), or nullopt.
  std::optional<uint64_t> Allocate(uint64_t size, uint64_t alignment);
  // Frees the range that starts at `offset`; an unknown offset is a programming error.
  void Free(uint64_t offset);

  uint64_t Size() const { return size_; }
  bool Empty() const { return allocations_.Count() == 0; }
  // Adds this block, its allocations and its unused ranges.
  void AddTo(MemoryStatistics& statistics) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr unsigned kClassBits = 5;
  static constexpr uint32_t kClassesPerLevel = 1u << kClassBits;
  // Level 0 holds sizes below kClassesPerLevel one byte apart; level l > 0 the sizes whose highest
  // bit is bit l + kClassBits - 1.
  static constexpr unsigned kLevels = 64 - kClassBits + 1;

  enum class State : uint8_t { Spare, Unused, Used };
  struct Node {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t previous = kNone;  // neighbours in address order
    uint32_t next = kNone;
    uint32_t previousUnused = kNone;  // in the size-class list; `nextUnused` also chains spare nodes
    uint32_t nextUnused = kNone;
    State state = State::Spare;
  };

  // The class whose ranges are all at least `size` long but as short as possible.
  static uint32_t ClassAtLeast(uint64_t size);
  // The class that holds unused ranges of `size` bytes.
  static uint32_t ClassOf(uint64_t size);
  // The first class at or after `first` with an unused range, or kNone.
  uint32_t FirstUsableClass(uint32_t first) const;
  static bool Fits(const Node& node, uint64_t size, uint64_t alignment);

  uint32_t NewNode();
  void RecycleNode(uint32_t index);
  void LinkUnused(uint32_t index);
  void UnlinkUnused(uint32_t index);
  // Carves the aligned range out of the unused node; the rest stays unused on either side.
  uint64_t Place(uint32_t index, uint64_t size, uint64_t alignment);

  uint64_t size_;
  std::vector<Node> nodes_;
  uint32_t spare_ = kNone;
  uint64_t levelMap_ = 0;                      // bit l: level l has an unused range
  std::array<uint32_t, kLevels> classMaps_{};  // bit c: class c of the level has one
  std::array<uint32_t, kLevels * kClassesPerLevel> heads_;
  MemoryOffsetIndex allocations_;  // offset of each used range -> its node
};

}  // namespace vorn
