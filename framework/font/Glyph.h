// A rasterised glyph with its place in the atlas, and a font's size metrics.
#pragma once

#include <cstdint>
#include <vector>

namespace vorn {

// Whole pixels; descender is positive below the baseline.
struct FontMetrics {
  int32_t lineHeight = 0;
  int32_t ascender = 0;
  int32_t descender = 0;
  int32_t maxAdvance = 0;
};

struct Glyph {
  uint32_t width = 0;
  uint32_t height = 0;
  // width × height coverage bytes, rows top to bottom, each exactly width bytes long.
  std::vector<uint8_t> bitmap;
  int32_t advance = 0;
  int32_t bearingX = 0;
  // From the baseline up to the bitmap's top row.
  int32_t bearingTop = 0;
  float uMin = 0.0f;
  float vMin = 0.0f;
  float uMax = 0.0f;
  float vMax = 0.0f;
};

}  // namespace vorn
