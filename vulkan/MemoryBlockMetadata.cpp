// Ranges are nodes in address order (to merge neighbours) and unused ones are also filed by size
// class (to find a fitting range without searching).
#include "vulkan/MemoryBlockMetadata.h"

#include <bit>

#include "platform/Log.h"

namespace vorn {

namespace {

// Same-class ranges looked at before a larger class is split; a short look catches the hole a
// range of the same size left without letting a list of near misses cost much.
constexpr int kOwnClassProbes = 8;

uint64_t Padding(uint64_t offset, uint64_t alignment) {
  return (alignment - (offset & (alignment - 1))) & (alignment - 1);
}

}  // namespace

MemoryBlockMetadata::MemoryBlockMetadata(uint64_t size) : size_(size) {
  heads_.fill(kNone);
  if (size == 0) return;
  const uint32_t whole = NewNode();
  nodes_[whole].offset = 0;
  nodes_[whole].size = size;
  nodes_[whole].state = State::Unused;
  LinkUnused(whole);
}

// The helpers below are declared inline so position-independent builds still inline them into the
// placing and freeing paths.
inline uint32_t MemoryBlockMetadata::ClassOf(uint64_t size) {
  if (size < kClassesPerLevel) return static_cast<uint32_t>(size);
  const unsigned top = 63u - static_cast<unsigned>(std::countl_zero(size));
  const unsigned level = top - kClassBits + 1;
  const auto inLevel = static_cast<uint32_t>(size >> (top - kClassBits)) - kClassesPerLevel;
  return level * kClassesPerLevel + inLevel;
}

inline uint32_t MemoryBlockMetadata::ClassAtLeast(uint64_t size) {
  if (size < kClassesPerLevel) return static_cast<uint32_t>(size);
  const unsigned top = 63u - static_cast<unsigned>(std::countl_zero(size));
  // Round up to the next class boundary so every range of the class is long enough.
  uint64_t rounded;
  if (__builtin_add_overflow(size, (uint64_t{1} << (top - kClassBits)) - 1, &rounded))
    return kLevels * kClassesPerLevel;
  return ClassOf(rounded);
}

inline uint32_t MemoryBlockMetadata::FirstUsableClass(uint32_t first) const {
  if (first >= kLevels * kClassesPerLevel) return kNone;
  unsigned level = first / kClassesPerLevel;
  uint32_t classes = classMaps_[level] & (~0u << (first % kClassesPerLevel));
  if (classes == 0) {
    const uint64_t levels = levelMap_ & (~uint64_t{0} << (level + 1));
    if (levels == 0) return kNone;
    level = static_cast<unsigned>(std::countr_zero(levels));
    classes = classMaps_[level];
  }
  return level * kClassesPerLevel + static_cast<uint32_t>(std::countr_zero(classes));
}

inline bool MemoryBlockMetadata::Fits(const Node& node, uint64_t size, uint64_t alignment) {
  const uint64_t padding = Padding(node.offset, alignment);
  return padding <= node.size && node.size - padding >= size;
}

inline uint32_t MemoryBlockMetadata::NewNode() {
  uint32_t index = spare_;
  if (index != kNone) {
    spare_ = nodes_[index].nextUnused;
    nodes_[index] = Node();
  } else {
    if (nodes_.size() >= kNone) FatalError("Too many ranges in one memory block");
    index = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  return index;
}

inline void MemoryBlockMetadata::RecycleNode(uint32_t index) {
  nodes_[index].state = State::Spare;
  nodes_[index].nextUnused = spare_;
  spare_ = index;
}

inline void MemoryBlockMetadata::LinkUnused(uint32_t index) {
  const uint32_t sizeClass = ClassOf(nodes_[index].size);
  const uint32_t head = heads_[sizeClass];
  nodes_[index].previousUnused = kNone;
  nodes_[index].nextUnused = head;
  if (head != kNone) nodes_[head].previousUnused = index;
  heads_[sizeClass] = index;
  classMaps_[sizeClass / kClassesPerLevel] |= 1u << (sizeClass % kClassesPerLevel);
  levelMap_ |= uint64_t{1} << (sizeClass / kClassesPerLevel);
}

inline void MemoryBlockMetadata::UnlinkUnused(uint32_t index) {
  const Node& node = nodes_[index];
  const uint32_t sizeClass = ClassOf(node.size);
  if (node.previousUnused != kNone)
    nodes_[node.previousUnused].nextUnused = node.nextUnused;
  else
    heads_[sizeClass] = node.nextUnused;
  if (node.nextUnused != kNone) nodes_[node.nextUnused].previousUnused = node.previousUnused;
  if (heads_[sizeClass] == kNone) {
    const unsigned level = sizeClass / kClassesPerLevel;
    classMaps_[level] &= ~(1u << (sizeClass % kClassesPerLevel));
    if (classMaps_[level] == 0) levelMap_ &= ~(uint64_t{1} << level);
  }
}

uint64_t MemoryBlockMetadata::Place(uint32_t index, uint64_t size, uint64_t alignment) {
  UnlinkUnused(index);
  const uint64_t padding = Padding(nodes_[index].offset, alignment);
  // The range before an unused one is always used (neighbours merge), so padding stays on its own.
  if (padding > 0) {
    const uint32_t front = NewNode();  // may move the nodes: index them afresh below
    Node& range = nodes_[index];
    Node& before = nodes_[front];
    before.offset = range.offset;
    before.size = padding;
    before.previous = range.previous;
    before.next = index;
    before.state = State::Unused;
    if (range.previous != kNone) nodes_[range.previous].next = front;
    range.previous = front;
    range.offset += padding;
    range.size -= padding;
    LinkUnused(front);
  }
  if (nodes_[index].size > size) {
    const uint32_t back = NewNode();
    Node& range = nodes_[index];
    Node& after = nodes_[back];
    after.offset = range.offset + size;
    after.size = range.size - size;
    after.previous = index;
    after.next = range.next;
    after.state = State::Unused;
    if (range.next != kNone) nodes_[range.next].previous = back;
    range.next = back;
    range.size = size;
    LinkUnused(back);
  }
  nodes_[index].state = State::Used;
  allocations_.Insert(nodes_[index].offset, index);
  return nodes_[index].offset;
}

std::optional<uint64_t> MemoryBlockMetadata::Allocate(uint64_t size, uint64_t alignment) {
  if (size == 0 || size > size_) return std::nullopt;
  if (alignment == 0) alignment = 1;
  const uint32_t own = ClassOf(size);
  uint32_t candidate = heads_[own];
  for (int probe = 0; candidate != kNone && probe < kOwnClassProbes; ++probe) {
    if (Fits(nodes_[candidate], size, alignment)) return Place(candidate, size, alignment);
    candidate = nodes_[candidate].nextUnused;
  }
  // The smallest class whose ranges are all long enough: only alignment padding can spoil it.
  uint32_t sizeClass = FirstUsableClass(ClassAtLeast(size));
  if (sizeClass != kNone && Fits(nodes_[heads_[sizeClass]], size, alignment))
    return Place(heads_[sizeClass], size, alignment);
  // Ranges long enough for any padding.
  uint64_t padded;
  if (!__builtin_add_overflow(size, alignment - 1, &padded)) {
    sizeClass = FirstUsableClass(ClassAtLeast(padded));
    if (sizeClass != kNone) return Place(heads_[sizeClass], size, alignment);
  }
  // What is left are near misses, if anything: try each range that might still hold the request.
  for (sizeClass = FirstUsableClass(own); sizeClass != kNone; sizeClass = FirstUsableClass(sizeClass + 1))
    for (candidate = heads_[sizeClass]; candidate != kNone; candidate = nodes_[candidate].nextUnused)
      if (Fits(nodes_[candidate], size, alignment)) return Place(candidate, size, alignment);
  return std::nullopt;
}

void MemoryBlockMetadata::Free(uint64_t offset) {
  const uint32_t index = allocations_.Take(offset);
  VORN_EXPECTS(index != MemoryOffsetIndex::kMissing, "Freeing a memory range that was never allocated");
  nodes_[index].state = State::Unused;
  const uint32_t before = nodes_[index].previous;
  if (before != kNone && nodes_[before].state == State::Unused) {
    UnlinkUnused(before);
    nodes_[index].offset = nodes_[before].offset;
    nodes_[index].size += nodes_[before].size;
    nodes_[index].previous = nodes_[before].previous;
    if (nodes_[index].previous != kNone) nodes_[nodes_[index].previous].next = index;
    RecycleNode(before);
  }
  const uint32_t after = nodes_[index].next;
  if (after != kNone && nodes_[after].state == State::Unused) {
    UnlinkUnused(after);
    nodes_[index].size += nodes_[after].size;
    nodes_[index].next = nodes_[after].next;
    if (nodes_[index].next != kNone) nodes_[nodes_[index].next].previous = index;
    RecycleNode(after);
  }
  LinkUnused(index);
}

void MemoryBlockMetadata::AddTo(MemoryStatistics& statistics) const {
  statistics.AddBlock(size_);
  for (const Node& node : nodes_) {
    if (node.state == State::Used)
      statistics.AddAllocation(node.size);
    else if (node.state == State::Unused)
      statistics.AddUnusedRange(node.size);
  }
}

}  // namespace vorn
