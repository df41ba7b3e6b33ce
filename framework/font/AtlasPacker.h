// Places glyph rectangles on an atlas page: first fit, row by row, growing the page until all fit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorn {

struct AtlasSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const AtlasSize&) const = default;
};

// Half-open: x0 ≤ x < x1, y0 ≤ y < y1.
struct AtlasRect {
  uint32_t x0 = 0;
  uint32_t y0 = 0;
  uint32_t x1 = 0;
  uint32_t y1 = 0;
  bool operator==(const AtlasRect&) const = default;
};

struct AtlasLayout {
  AtlasSize page;
  // One per input size, in the input's order.
  std::vector<AtlasRect> places;
};

class AtlasPacker {
 public:
  // The largest page side tried; a glyph set that does not fit a square of it gets no layout.
  static constexpr uint32_t kMaxSide = 32768;

  // W = the smallest power of two not below ⌊√area⌋ (0 for area 0), H = W / 2.
  static AtlasSize StartSize(uint32_t area);
  // The next page to try: W doubles when W = H, otherwise H doubles; a zero side becomes 1 first.
  static AtlasSize Grow(AtlasSize size);
  // Places the sizes in order on a width × height page; nullopt when one does not fit.
  static std::optional<std::vector<AtlasRect>> Pack(std::span<const AtlasSize> sizes, AtlasSize page);
  // Sizes in any order: sorts them tallest first, starts at StartSize and grows until all fit.
  static std::optional<AtlasLayout> Layout(std::span<const AtlasSize> sizes);
};

}  // namespace vorn
