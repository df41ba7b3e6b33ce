// Overlap ordering of displays for one rectangle.
#include "output/SortDisplaysByOverlappingArea.h"

namespace vorn {

int SortDisplaysByOverlappingArea::Compare(const GfxDisplay& a, const GfxDisplay& b) const {
  const int64_t overlapA = OverlapArea(a.monitorRect, rect_);
  const int64_t overlapB = OverlapArea(b.monitorRect, rect_);
  if (overlapA > overlapB) return 0;
  if (overlapA == overlapB) return 2;
  return 1;
}

}  // namespace vorn
