// Display ordering and best-overlap lookup, on fake monitors so no display is needed.
#include <gtest/gtest.h>

#include "output/GfxDisplayEnumeration.h"
#include "tests/output/FakeDisplaySource.h"

namespace vorn {
namespace {

// The primary comes first wherever it sits, and the rest sort by left edge: LEFT (x 0), then LOW
// (x 1920), then FAR (x 3840). The source lists them in a different order, so the sort, not the
// input order, decides.
TEST(DisplayEnumerationTest, PrimaryComesFirstThenLeftThenTop) {
  FakeDisplaySource source({
      FakeDisplaySource::Monitor("LOW", {1920, 1080, 3840, 2160}),
      FakeDisplaySource::Monitor("RIGHT", {1920, 0, 3840, 1080}, true),
      FakeDisplaySource::Monitor("FAR", {3840, 0, 5760, 1080}),
      FakeDisplaySource::Monitor("LEFT", {0, 0, 1920, 1080}),
  });
  const std::vector<GfxDisplay> displays = EnumerateDisplays(source);
  ASSERT_EQ(displays.size(), 4u);
  EXPECT_EQ(displays[0].deviceName, "RIGHT");
  EXPECT_EQ(displays[1].deviceName, "LEFT");
  EXPECT_EQ(displays[2].deviceName, "LOW");
  EXPECT_EQ(displays[3].deviceName, "FAR");
  // Each returned display has its flag set to 1, whatever its position or primary state.
  for (const GfxDisplay& display : displays) EXPECT_EQ(display.flag, 1u);
}

// TOP and BOTTOM share left edge 0, so the top edge breaks the tie: -1080 sorts before 1080.
// BOTTOM is listed first in the source, so this checks the tie-break rather than a stable copy of
// the input.
TEST(DisplayEnumerationTest, EqualLeftEdgesOrderByTop) {
  FakeDisplaySource source({
      FakeDisplaySource::Monitor("BOTTOM", {0, 1080, 1920, 2160}),
      FakeDisplaySource::Monitor("TOP", {0, -1080, 1920, 0}),
      FakeDisplaySource::Monitor("PRIMARY", {1920, 0, 3840, 1080}, true),
  });
  const std::vector<GfxDisplay> displays = EnumerateDisplays(source);
  ASSERT_EQ(displays.size(), 3u);
  EXPECT_EQ(displays[0].deviceName, "PRIMARY");
  EXPECT_EQ(displays[1].deviceName, "TOP");
  EXPECT_EQ(displays[2].deviceName, "BOTTOM");
}

// With a rectangle 100 high, "60 left / 40 right" (x 400..1400) overlaps LEFT by 600×100 = 60000
// and RIGHT by 400×100 = 40000. The empty and off-screen rectangles overlap nothing, so the result
// falls back to the primary.
TEST(DisplayEnumerationTest, FindDisplayForRectPicksLargestOverlap) {
  // LEFT spans x 0..1000, RIGHT (primary) 1000..2000, both 1000 high.
  FakeDisplaySource source({
      FakeDisplaySource::Monitor("RIGHT", {1000, 0, 2000, 1000}, true),
      FakeDisplaySource::Monitor("LEFT", {0, 0, 1000, 1000}),
  });
  struct Case {
    const char* what;
    GfxRect rect;
    const char* expected;
  };
  const Case cases[] = {
      {"on no monitor: the primary", {5000, 5000, 5100, 5100}, "RIGHT"},
      {"empty rectangle: the primary", {500, 500, 500, 500}, "RIGHT"},
      {"60 left / 40 right", {400, 100, 1400, 200}, "LEFT"},
      {"40 left / 60 right", {600, 100, 1600, 200}, "RIGHT"},
      {"50/50: first in enumeration order", {500, 100, 1500, 200}, "RIGHT"},
      {"inside the left one", {10, 10, 20, 20}, "LEFT"},
  };
  for (const Case& c : cases) {
    // The case label is streamed so a failure names the case that broke.
    EXPECT_EQ(FindDisplayForRect(c.rect, source).deviceName, c.expected) << c.what;
  }
}

// The 500..1500 rectangle covers 500000 pixels on each monitor. With LEFT as primary it enumerates
// first and wins the tie, so ties follow enumeration order, not screen position.
TEST(DisplayEnumerationTest, FiftyFiftyTieKeepsEnumerationOrderWhenPrimaryIsLeft) {
  FakeDisplaySource source({
      FakeDisplaySource::Monitor("RIGHT", {1000, 0, 2000, 1000}),
      FakeDisplaySource::Monitor("LEFT", {0, 0, 1000, 1000}, true),
  });
  EXPECT_EQ(FindDisplayForRect({500, 0, 1500, 1000}, source).deviceName, "LEFT");
}

// SMALL is the primary, so it would also be the fallback. HUGE wins only if the areas are compared
// at full width: 70000² against 100000².
TEST(DisplayEnumerationTest, OverlapDoesNotOverflow32Bits) {
  // Each overlap is above 2^32 pixels: a 32-bit product would wrap and pick the wrong monitor.
  FakeDisplaySource source({
      FakeDisplaySource::Monitor("SMALL", {-100000, -100000, 0, 0}, true),
      FakeDisplaySource::Monitor("HUGE", {0, 0, 100000, 100000}),
  });
  const GfxRect rect{-70000, -70000, 100000, 100000};  // 4.9e9 on SMALL, 1e10 on HUGE
  EXPECT_EQ(FindDisplayForRect(rect, source).deviceName, "HUGE");
  // OverlapArea returns int64_t, which is wide enough for 100000×100000.
  EXPECT_EQ(OverlapArea(rect, {0, 0, 100000, 100000}), int64_t{10000000000});
}

// Here inside overlaps 100×100 = 10000 and half overlaps 50×100 = 5000. Compare gives 0 when the
// first overlaps more, 1 when the second does, and 2 when the areas are equal, whether both are
// zero or both are full.
TEST(DisplayEnumerationTest, CompareIsThreeWay) {
  const SortDisplaysByOverlappingArea sort({0, 0, 100, 100});
  GfxDisplay inside;
  inside.monitorRect = {0, 0, 100, 100};
  GfxDisplay half;
  half.monitorRect = {50, 0, 150, 100};
  GfxDisplay outside;
  outside.monitorRect = {200, 200, 300, 300};
  EXPECT_EQ(sort.Compare(inside, half), 0);
  EXPECT_EQ(sort.Compare(half, inside), 1);
  EXPECT_EQ(sort.Compare(outside, outside), 2);
  EXPECT_EQ(sort.Compare(inside, inside), 2);
}

// With an empty source there is no primary to fall back to, so FindDisplayForRect aborts with a
// message containing "no display".
TEST(DisplayEnumerationDeathTest, NoDisplayIsAProgrammingError) {
  FakeDisplaySource source({});
  EXPECT_DEATH(FindDisplayForRect({0, 0, 10, 10}, source), "no display");
}

}  // namespace
}  // namespace vorn
