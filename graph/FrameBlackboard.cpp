// The blackboard's byte buffer.
#include "graph/FrameBlackboard.h"

#include <algorithm>

namespace vorn {

size_t FrameBlackboard::Append(const void* bytes, size_t size) {
  const size_t offset = used_;
  // The first overflow copies the inline bytes to the heap. The heap grows to at least twice the
  // inline size: 8000 used plus 500 gives max(16384, 8500), so 8000 bytes move into 16384.
  if (!onHeap_ && used_ + size > kInlineBytes) {
    if (heap_.size() < used_ + size) heap_.resize(std::max(kInlineBytes * 2, used_ + size));
    std::memcpy(heap_.data(), inline_.data(), used_);
    onHeap_ = true;
  } else if (onHeap_ && used_ + size > heap_.size()) {
    heap_.resize(std::max(heap_.size() * 2, used_ + size));
  }
  std::byte* data = onHeap_ ? heap_.data() : inline_.data();
  std::memcpy(data + offset, bytes, size);
  used_ += size;
  return offset;
}

void FrameBlackboard::Reset() {
  // heap_ keeps its size, so a later overflow only copies the inline bytes and does not resize.
  onHeap_ = false;
  used_ = 0;
  current_.clear();
}

}  // namespace vorn
