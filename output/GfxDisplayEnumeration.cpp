// Display ordering and best-overlap lookup on top of a display source.
#include "output/GfxDisplayEnumeration.h"

#include <algorithm>

#include "platform/Log.h"

namespace vorn {

// Every returned record gets flag 1 before sorting. The stable sort keeps the source's order among
// displays that tie on primary, left and top.
std::vector<GfxDisplay> EnumerateDisplays(GfxDisplaySource& source) {
  std::vector<GfxDisplay> displays = source.ListDisplays();
  for (GfxDisplay& display : displays) display.flag = 1;
  std::stable_sort(displays.begin(), displays.end(), [](const GfxDisplay& a, const GfxDisplay& b) {
    // Primary displays sort ahead; for example, a primary at left 1920 comes before a secondary at
    // left 0.
    if (a.primary != b.primary) return a.primary;
    if (a.monitorRect.left != b.monitorRect.left) return a.monitorRect.left < b.monitorRect.left;
    return a.monitorRect.top < b.monitorRect.top;
  });
  return displays;
}

std::vector<GfxDisplay> EnumerateDisplays() { return EnumerateDisplays(PlatformDisplaySource()); }

GfxDisplay FindDisplayForRect(const GfxRect& rect, GfxDisplaySource& source) {
  std::vector<GfxDisplay> displays = EnumerateDisplays(source);
  VORN_EXPECTS(!displays.empty(), "FindDisplayForRect: no display attached to the desktop");
  // Re-sorting the already ordered list with a stable sort makes equal overlaps keep the
  // primary-first, left-to-right order.
  std::stable_sort(displays.begin(), displays.end(), SortDisplaysByOverlappingArea(rect));
  return displays.front();
}

GfxDisplay FindDisplayForRect(const GfxRect& rect) { return FindDisplayForRect(rect, PlatformDisplaySource()); }

int SortDisplaysByOverlappingArea::Compare(const GfxDisplay& a, const GfxDisplay& b) const {
  const int64_t overlapA = OverlapArea(a.monitorRect, rect_);
  const int64_t overlapB = OverlapArea(b.monitorRect, rect_);
  // Example: overlaps of 500 and 300 give 0, the only result that makes operator() true; overlaps
  // of 300 and 300 give 2.
  if (overlapA > overlapB) return 0;
  if (overlapA == overlapB) return 2;
  return 1;
}

}  // namespace vorn
