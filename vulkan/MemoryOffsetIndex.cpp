// Offsets are hashed multiplicatively: they are mostly multiples of large powers of two, which a
// plain mask would pile into a few slots.
#include "vulkan/MemoryOffsetIndex.h"

#include <bit>

#include "platform/Log.h"

namespace vorn {

namespace {
constexpr size_t kInitialSlots = 64;
}  // namespace

inline size_t MemoryOffsetIndex::Home(uint64_t offset) const {
  return static_cast<size_t>((offset * 0x9E3779B97F4A7C15ull) >> shift_);
}

void MemoryOffsetIndex::Grow() {
  std::vector<Slot> old = std::move(slots_);
  const size_t capacity = old.empty() ? kInitialSlots : old.size() * 2;
  slots_.assign(capacity, Slot());
  shift_ = 64u - static_cast<unsigned>(std::countr_zero(capacity));
  count_ = 0;
  for (const Slot& slot : old)
    if (slot.offset != kEmpty) Insert(slot.offset, slot.node);
}

void MemoryOffsetIndex::Insert(uint64_t offset, uint32_t node) {
  VORN_EXPECTS(offset != kEmpty, "A memory range cannot start at the last address");
  // At most half full, so probe runs stay short.
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  for (size_t i = Home(offset);; i = (i + 1) & mask) {
    if (slots_[i].offset == kEmpty) {
      slots_[i] = {offset, node};
      ++count_;
      return;
    }
    VORN_EXPECTS(slots_[i].offset != offset, "Two memory ranges start at the same offset");
  }
}

uint32_t MemoryOffsetIndex::Take(uint64_t offset) {
  if (slots_.empty()) return kMissing;
  const size_t mask = slots_.size() - 1;
  size_t hole = Home(offset);
  while (slots_[hole].offset != offset) {
    if (slots_[hole].offset == kEmpty) return kMissing;
    hole = (hole + 1) & mask;
  }
  const uint32_t node = slots_[hole].node;
  // Shift later members of the probe run back so no run is broken by the hole (no tombstones).
  for (size_t next = (hole + 1) & mask; slots_[next].offset != kEmpty; next = (next + 1) & mask) {
    const size_t home = Home(slots_[next].offset);
    // The entry may move into the hole only if its home is not cyclically inside (hole, next].
    const bool homeAfterHole = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (homeAfterHole) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole] = Slot();
  --count_;
  return node;
}

}  // namespace vorn
