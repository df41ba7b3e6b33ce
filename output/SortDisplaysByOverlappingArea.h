// Orders displays by how much of one rectangle each covers, largest first.
#pragma once

#include "output/GfxDisplay.h"

namespace vorn {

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
