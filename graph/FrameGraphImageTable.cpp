// The frame's image slot map.
#include "graph/FrameGraphImageTable.h"

namespace vorn {

FrameGraphImage FrameGraphImageTable::Insert(FrameGraphImageRecord record) {
  uint64_t index = firstFree_;
  if (index == kNoRecord) {
    index = slots_.size();
    slots_.push_back(Slot{});
  } else {
    firstFree_ = slots_[index].nextFree;
  }
  Slot& slot = slots_[index];
  ++slot.generation;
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
  slots_.clear();
  firstFree_ = kNoRecord;
  records_.clear();
  handles_.clear();
}

}  // namespace vorn
