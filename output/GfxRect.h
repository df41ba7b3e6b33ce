// A rectangle in screen coordinates (left, top, right, bottom), as windows and displays use it.
#pragma once

#include <cstdint>

namespace vorn {

struct GfxRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  // 16-bit differences: window sizes never exceed 65535 pixels.
  uint16_t Width() const { return static_cast<uint16_t>(right - left); }
  uint16_t Height() const { return static_cast<uint16_t>(bottom - top); }

  bool operator==(const GfxRect&) const = default;
};

// Area of the intersection of two rectangles; an empty intersection is 0. Computed in 64 bits so
// large virtual desktops cannot overflow.
inline int64_t OverlapArea(const GfxRect& a, const GfxRect& b) {
  const int64_t left = a.left > b.left ? a.left : b.left;
  const int64_t right = a.right < b.right ? a.right : b.right;
  const int64_t top = a.top > b.top ? a.top : b.top;
  const int64_t bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
  if (right <= left || bottom <= top) return 0;
  return (right - left) * (bottom - top);
}

}  // namespace vorn
