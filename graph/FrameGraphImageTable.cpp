// The frame's image slot map.
#include "graph/FrameGraphImageTable.h"

#include <atomic>

namespace vorn {

uint64_t FrameGraphImageTable::NextGeneration() {
  // Shared by the three frame contexts' graphs (and any other table); 2^64 never wraps in practice.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

FrameGraphImage FrameGraphImageTable::Insert(FrameGraphImageRecord record) {
  uint64_t index = firstFree_;
  if (index == kNoRecord) {
    index = slots_.size();
    slots_.push_back(Slot{});
  } else {
    firstFree_ = slots_[index].nextFree;
  }
  Slot& slot = slots_[index];
  slot.generation = NextGeneration();
  slot.record = records_.size();
  slot.nextFree = kNoRecord;
  records_.push_back(std::move(record));
  const FrameGraphImage handle{index, slot.generation};
  handles_.push_back(handle);
  return handle;
}

const FrameGraphImageRecord* FrameGraphImageTable::Find(FrameGraphImage image) const {
  if (image.index >= slots_.size()) return nullptr;
  const Slot& slot = slots_[image.index];
  if (slot.generation != image.generation || slot.record == kNoRecord) return nullptr;
  return &records_[slot.record];
}

FrameGraphImageRecord* FrameGraphImageTable::Find(FrameGraphImage image) {
  return const_cast<FrameGraphImageRecord*>(static_cast<const FrameGraphImageTable*>(this)->Find(image));
}

void FrameGraphImageTable::Reset() {
  // Kept slots keep their storage, so a steady frame allocates nothing here.
  firstFree_ = kNoRecord;
  for (size_t index = slots_.size(); index-- > 0;) {
    slots_[index].record = kNoRecord;
    slots_[index].nextFree = firstFree_;
    firstFree_ = index;
  }
  records_.clear();
  handles_.clear();
}

}  // namespace vorn
