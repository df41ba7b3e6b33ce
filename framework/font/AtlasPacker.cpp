// Atlas packing: first fit per row over the rectangles placed so far.
#include "framework/font/AtlasPacker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace vorn {

AtlasSize AtlasPacker::StartSize(uint32_t area) {
  uint32_t side = static_cast<uint32_t>(std::floor(std::sqrt(static_cast<double>(area))));
  uint32_t d = side - 1;
  d |= d >> 1;
  d |= d >> 2;
  d |= d >> 4;
  d |= d >> 8;
  d |= d >> 16;
  uint32_t w = d + 1;
  return {w, w / 2};
}

AtlasSize AtlasPacker::Grow(AtlasSize size) {
  // Doubling a zero side never enlarges it: very small glyph sets start from 1 × 1 instead.
  if (size.width == 0 || size.height == 0) return {std::max(size.width, 1u), std::max(size.height, 1u)};
  if (size.width == size.height) return {size.width * 2, size.height};
  return {size.width, size.height * 2};
}

std::optional<std::vector<AtlasRect>> AtlasPacker::Pack(std::span<const AtlasSize> sizes, AtlasSize page) {
  const uint32_t W = page.width;
  const uint32_t H = page.height;
  std::vector<AtlasRect> placed;
  placed.reserve(sizes.size());
  for (const AtlasSize& size : sizes) {
    const uint32_t w = size.width;
    const uint32_t h = size.height;
    // A glyph wider than the page would be written past its rows; the page must grow instead.
    if (w > W) return std::nullopt;
    bool done = false;
    for (uint32_t y = 0; !done;) {
      uint32_t x = 0;
      bool rowFull = false;
      // x only grows, so one pass over the placed rectangles in placement order finds every blocker.
      for (;;) {
        const AtlasRect* blocker = nullptr;
        for (const AtlasRect& r : placed) {
          if (y < r.y1 && r.x0 < x + w && x < r.x1) {
            blocker = &r;
            break;
          }
        }
        if (!blocker) break;
        if (blocker->x1 + w > W) {
          rowFull = true;
          break;
        }
        x = blocker->x1;
      }
      if (!rowFull) {
        if (y + h > H) return std::nullopt;
        placed.push_back({x, y, x + w, y + h});
        done = true;
      } else {
        // Rows below a full one stay full until the first blocking rectangle ends, so go straight there;
        // the placements are the same as trying every row in turn.
        uint32_t next = UINT32_MAX;
        for (const AtlasRect& r : placed)
          if (r.y1 > y && r.y1 < next) next = r.y1;
        if (next == UINT32_MAX || next + h > H) return std::nullopt;
        y = next;
      }
    }
  }
  return placed;
}

std::optional<AtlasLayout> AtlasPacker::Layout(std::span<const AtlasSize> sizes) {
  std::vector<size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sizes[a].height > sizes[b].height; });
  std::vector<AtlasSize> sorted;
  sorted.reserve(sizes.size());
  uint32_t area = 0;
  for (size_t i : order) {
    sorted.push_back(sizes[i]);
    area += sizes[i].width * sizes[i].height;
  }
  AtlasSize page = StartSize(area);
  if (page.width == 0 || page.height == 0) page = Grow(page);
  for (;;) {
    if (std::optional<std::vector<AtlasRect>> rects = Pack(sorted, page)) {
      AtlasLayout layout;
      layout.page = page;
      layout.places.resize(sizes.size());
      for (size_t k = 0; k < order.size(); ++k) layout.places[order[k]] = (*rects)[k];
      return layout;
    }
    AtlasSize next = Grow(page);
    if (next.width > kMaxSide || next.height > kMaxSide) return std::nullopt;
    page = next;
  }
}

}  // namespace vorn
