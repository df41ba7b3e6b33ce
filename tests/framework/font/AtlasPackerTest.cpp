// Atlas packing: start size, growth, first-fit placement, no overlaps, oversized and empty glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "framework/font/AtlasPacker.h"

namespace vorn {
namespace {

// Rectangles are half-open: sharing an edge is not overlap, and a zero-width rectangle overlaps
// nothing.
bool Overlap(const AtlasRect& a, const AtlasRect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Checks each placement for its glyph's exact size, for right and bottom edges within the page,
// and every pair once for overlap; the ASSERT stops before indexing sizes when the counts differ.
void ExpectSound(const std::vector<AtlasSize>& sizes, const std::vector<AtlasRect>& places, AtlasSize page) {
  ASSERT_EQ(places.size(), sizes.size());
  for (size_t i = 0; i < places.size(); ++i) {
    const AtlasRect& r = places[i];
    EXPECT_EQ(r.x1 - r.x0, sizes[i].width) << i;
    EXPECT_EQ(r.y1 - r.y0, sizes[i].height) << i;
    EXPECT_LE(r.x1, page.width) << i;
    EXPECT_LE(r.y1, page.height) << i;
    for (size_t j = i + 1; j < places.size(); ++j) EXPECT_FALSE(Overlap(r, places[j])) << i << " and " << j;
  }
}

// Expected width is the smallest power of two not below the integer square root, and the height is
// half of it rounded down: 288 (root 16) gives 16 × 8, while 289 (root 17) gives 32 × 16.
TEST(AtlasPackerTest, StartSizeIsThePowerOfTwoAboveTheAreasRoot) {
  struct Case {
    uint32_t area;
    AtlasSize expected;
  };
  for (Case c : {Case{0, {0, 0}}, Case{1, {1, 0}}, Case{3, {1, 0}}, Case{4, {2, 1}}, Case{256, {16, 8}},
                 Case{288, {16, 8}}, Case{289, {32, 16}}, Case{300, {32, 16}}, Case{1u << 20, {1024, 512}}}) {
    EXPECT_EQ(AtlasPacker::StartSize(c.area), c.expected) << c.area;
  }
}

TEST(AtlasPackerTest, GrowthAlternatesWidthAndHeightAndLeavesZeroBehind) {
  struct Case {
    AtlasSize from;
    AtlasSize to;
  };
  // A zero side becomes 1; otherwise the height doubles while it is below the width, and the width
  // doubles once they are equal.
  for (Case c : {Case{{32, 16}, {32, 32}}, Case{{32, 32}, {64, 32}}, Case{{0, 0}, {1, 1}}, Case{{1, 0}, {1, 1}},
                 Case{{1, 1}, {2, 1}}}) {
    EXPECT_EQ(AtlasPacker::Grow(c.from), c.to) << c.from.width << "x" << c.from.height;
  }
}

// Each set has a total area of 300, so every layout starts at 32 × 16.
TEST(AtlasPackerTest, LayoutGrowsUntilEverythingFits) {
  struct Case {
    std::vector<AtlasSize> sizes;
    AtlasSize page;
  };
  std::vector<Case> cases{
      {{{20, 15}}, {32, 16}},
      {{{10, 30}}, {32, 32}},                 // too tall for 32 × 16
      {{{60, 5}}, {64, 32}},                  // too wide for 32 × 32
      {{{10, 10}, {10, 10}, {10, 10}}, {32, 16}},
      {{{16, 15}, {16, 15}, {6, 10}}, {32, 32}}};  // 32 × 16 has no room left for the third
  // In the last case the two 16 × 15 glyphs fill rows 0 to 14, so the 6 × 10 glyph would start at
  // row 15 and end at 25, past 16.
  for (const Case& c : cases) {
    std::optional<AtlasLayout> layout = AtlasPacker::Layout(c.sizes);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->page, c.page) << c.sizes.size() << " glyphs, first " << c.sizes[0].width;
    ExpectSound(c.sizes, layout->places, layout->page);
  }
}

TEST(AtlasPackerTest, PlacesFirstFitAlongRowsInPlacementOrder) {
  std::vector<AtlasSize> sizes{{6, 4}, {6, 3}, {6, 2}, {3, 2}};
  std::optional<std::vector<AtlasRect>> places = AtlasPacker::Pack(sizes, {16, 8});
  ASSERT_TRUE(places);
  EXPECT_EQ((*places)[0], (AtlasRect{0, 0, 6, 4}));
  EXPECT_EQ((*places)[1], (AtlasRect{6, 0, 12, 3}));
  // Rows 0 to 2 are full for a 6-wide glyph; on row 3 the second rectangle no longer blocks.
  EXPECT_EQ((*places)[2], (AtlasRect{6, 3, 12, 5}));
  // Tried again from row 0, it jumps past x 6 and x 12; 12 + 3 = 15 fits in 16, so it lands on row
  // 0 although it comes after the third glyph.
  EXPECT_EQ((*places)[3], (AtlasRect{12, 0, 15, 2}));
}

TEST(AtlasPackerTest, ManyMixedGlyphsNeverOverlap) {
  std::vector<AtlasSize> sizes;
  uint32_t seed = 12345;
  for (int i = 0; i < 200; ++i) {
    // A fixed-seed congruential step gives the same 200 sizes on each run, zero widths and heights
    // included.
    seed = seed * 1664525u + 1013904223u;
    sizes.push_back({(seed >> 8) % 23, (seed >> 16) % 31});
  }
  std::optional<AtlasLayout> layout = AtlasPacker::Layout(sizes);
  ASSERT_TRUE(layout);
  ExpectSound(sizes, layout->places, layout->page);
}

// The packer skips rows that cannot have changed; trying every row in turn must give the same places.
std::optional<std::vector<AtlasRect>> PackRowByRow(const std::vector<AtlasSize>& sizes, AtlasSize page) {
  std::vector<AtlasRect> placed;
  for (const AtlasSize& s : sizes) {
    if (s.width > page.width) return std::nullopt;
    // A placed rectangle blocks row y when their columns overlap and its bottom is below y,
    // whatever its top, so a glyph never slides under an earlier one.
    for (uint32_t y = 0;; ++y) {
      uint32_t x = 0;
      bool full = false;
      // Each blocker pushes x to its right edge and the scan restarts, until a pass hits no
      // blocker or the glyph would pass the right edge.
      for (bool moved = true; moved && !full;) {
        moved = false;
        for (const AtlasRect& r : placed) {
          if (y < r.y1 && r.x0 < x + s.width && x < r.x1) {
            full = r.x1 + s.width > page.width;
            x = r.x1;
            moved = true;
            break;
          }
        }
      }
      if (!full) {
        // Rows only go down, so a glyph too tall from its first free row fits on no later row.
        if (y + s.height > page.height) return std::nullopt;
        placed.push_back({x, y, x + s.width, y + s.height});
        break;
      }
      if (y + 1 + s.height > page.height) return std::nullopt;
    }
  }
  return placed;
}

TEST(AtlasPackerTest, SkippingRowsPlacesLikeTryingEveryRow) {
  uint32_t seed = 777;
  for (int set = 0; set < 20; ++set) {
    std::vector<AtlasSize> sizes;
    for (int i = 0; i < 60; ++i) {
      seed = seed * 1664525u + 1013904223u;
      sizes.push_back({(seed >> 8) % 17, (seed >> 16) % 21});
    }
    // The stable sort keeps equal heights in generation order; failures, as nullopt, must match
    // too.
    std::stable_sort(sizes.begin(), sizes.end(), [](AtlasSize a, AtlasSize b) { return a.height > b.height; });
    for (AtlasSize page : {AtlasSize{64, 32}, AtlasSize{64, 64}, AtlasSize{128, 64}}) {
      EXPECT_EQ(AtlasPacker::Pack(sizes, page), PackRowByRow(sizes, page)) << set << " " << page.width;
    }
  }
}

TEST(AtlasPackerTest, FullPageFailsInsteadOfOverflowing) {
  // Four 8 × 8 glyphs tile 16 × 16 exactly, leaving no room for a 1 × 1.
  std::vector<AtlasSize> four{{8, 8}, {8, 8}, {8, 8}, {8, 8}};
  EXPECT_TRUE(AtlasPacker::Pack(four, {16, 16}));
  std::vector<AtlasSize> five{{8, 8}, {8, 8}, {8, 8}, {8, 8}, {1, 1}};
  EXPECT_FALSE(AtlasPacker::Pack(five, {16, 16}));
  EXPECT_FALSE(AtlasPacker::Pack(std::vector<AtlasSize>{{4, 9}}, {16, 8}));
}

// A glyph wider than the page would otherwise be written past the end of its rows.
TEST(AtlasPackerTest, GlyphWiderThanThePageMakesItGrow) {
  std::vector<AtlasSize> wide{{10, 1}};
  // Integer root 3 gives 4 × 2; growth then goes 4 × 4, 8 × 4, 8 × 8 and 16 × 8, the first width
  // that holds 10.
  EXPECT_EQ(AtlasPacker::StartSize(10), (AtlasSize{4, 2}));
  EXPECT_FALSE(AtlasPacker::Pack(wide, {4, 2}));
  std::optional<AtlasLayout> layout = AtlasPacker::Layout(wide);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->page, (AtlasSize{16, 8}));
  ExpectSound(wide, layout->places, layout->page);
}

TEST(AtlasPackerTest, EmptyAndTinyGlyphSetsGetAPage) {
  struct Case {
    std::vector<AtlasSize> sizes;
    AtlasSize page;
  };
  // Three 1 × 1 glyphs have area 3, so they start at 1 × 0 and grow through 1 × 1 and 2 × 1 to 2 ×
  // 2; the empty set grows from 0 × 0 to 1 × 1.
  std::vector<Case> cases{{{}, {1, 1}},
                          {{{0, 0}, {0, 0}}, {1, 1}},
                          {{{1, 1}}, {1, 1}},
                          {{{1, 1}, {1, 1}}, {2, 1}},
                          {{{1, 1}, {1, 1}, {1, 1}}, {2, 2}}};
  for (const Case& c : cases) {
    std::optional<AtlasLayout> layout = AtlasPacker::Layout(c.sizes);
    ASSERT_TRUE(layout) << c.sizes.size();
    EXPECT_EQ(layout->page, c.page) << c.sizes.size();
  }
}

TEST(AtlasPackerTest, ZeroWidthGlyphSitsAtTheOriginAndBlocksNothing) {
  std::vector<AtlasSize> sizes{{0, 6}, {4, 4}, {4, 4}};
  std::optional<std::vector<AtlasRect>> places = AtlasPacker::Pack(sizes, {8, 8});
  ASSERT_TRUE(places);
  // Ending at x 0, it blocks neither 4 × 4 glyph, and those fill row 0 at x 0 and x 4.
  EXPECT_EQ((*places)[0], (AtlasRect{0, 0, 0, 6}));
  EXPECT_EQ((*places)[1], (AtlasRect{0, 0, 4, 4}));
  EXPECT_EQ((*places)[2], (AtlasRect{4, 0, 8, 4}));
}

TEST(AtlasPackerTest, SetTooLargeForTheBiggestPageHasNoLayout) {
  // No page up to the largest side can hold it, so Layout returns nothing.
  std::vector<AtlasSize> huge{{AtlasPacker::kMaxSide + 1, 1}};
  EXPECT_FALSE(AtlasPacker::Layout(huge));
}

}  // namespace
}  // namespace vorn
