// Lists the desktop's monitors in a fixed order and finds the one that best covers a rectangle.
#pragma once

#include <vector>

#include "output/GfxDisplay.h"
#include "output/GfxDisplaySource.h"

namespace vorn {

// Primary first, then by the monitor rectangle's left edge, then its top edge. Nothing is cached.
std::vector<GfxDisplay> EnumerateDisplays(GfxDisplaySource& source);
std::vector<GfxDisplay> EnumerateDisplays();

// The display with the largest overlap; ties keep the enumeration order. A source without any
// display is a programming error.
GfxDisplay FindDisplayForRect(const GfxRect& rect, GfxDisplaySource& source);
GfxDisplay FindDisplayForRect(const GfxRect& rect);

// Orders displays by how much of one rectangle each covers, largest first.
class SortDisplaysByOverlappingArea {
 public:
  explicit SortDisplaysByOverlappingArea(const GfxRect& rect) : rect_(rect) {}

  // Three-way result: 0 when a overlaps more than b (a first), 2 when equal, 1 otherwise.
  int Compare(const GfxDisplay& a, const GfxDisplay& b) const;
  // Strict ordering for the standard sorts.
  bool operator()(const GfxDisplay& a, const GfxDisplay& b) const { return Compare(a, b) == 0; }

 private:
  GfxRect rect_;
};

}  // namespace vorn
