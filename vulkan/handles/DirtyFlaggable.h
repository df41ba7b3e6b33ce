// A cached value with a flag telling its user to rebuild it; the integer only keeps uses apart.
#pragma once

#include <cstdint>

namespace vorn {

template <typename T, int Parameter>
struct DirtyFlaggable {
  T value{};
  uint8_t dirty = 0;

  bool IsDirty() const { return dirty != 0; }
  void MarkDirty() { dirty = 1; }
  void ClearDirty() { dirty = 0; }
};

}  // namespace vorn
