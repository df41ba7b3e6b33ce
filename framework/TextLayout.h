// Text as textured quads: UTF-8 decoding, and the layout of code points over a font's glyph atlas into
// six vertices per character, with kerning and the alignment of multi-line texts.
#pragma once

#include <climits>
#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/font/Font.h"
#include "framework/font/GlyphAtlas.h"

namespace vorn {

// Which point of the laid-out text lands on the position given to DrawText: 3 × row + column.
enum class TextAnchor : uint32_t {
  TopLeft = 0,
  TopCentre = 1,
  TopRight = 2,
  MiddleLeft = 3,
  MiddleCentre = 4,
  MiddleRight = 5,
  BaselineLeft = 6,
  BaselineCentre = 7,
  BaselineRight = 8,
  BottomLeft = 9,
  BottomCentre = 10,
  BottomRight = 11,
};

// How the lines of a text of two or more lines are placed relative to each other.
enum class TextAlign : uint8_t { Left = 0, Centre = 1, Right = 2 };

// Pixels relative to the text's origin (y down), and atlas coordinates: 16 bytes, read by "VORN_DRAW_TEXT".
struct TextVertex {
  int32_t x = 0;
  int32_t y = 0;
  float u = 0.0f;
  float v = 0.0f;
};
static_assert(sizeof(TextVertex) == 16, "the text vertex stream has a stride of 16");

// Ink bounds; empty until the first character widens them.
struct TextBounds {
  int32_t minX = INT32_MAX;
  int32_t minY = INT32_MAX;
  int32_t maxX = INT32_MIN;
  int32_t maxY = INT32_MIN;
  bool IsEmpty() const { return minX > maxX || minY > maxY; }
};

// Code points up to the first zero byte or the end of the text, whichever comes first. Continuation
// bytes are taken as they are; a sequence cut short by the end yields U+FFFD and ends the text, so
// nothing past the end is ever read.
std::vector<uint32_t> DecodeUtf8(std::string_view text);

// The bytes the decoder reads: up to the first zero byte.
size_t TextByteLength(std::string_view text);

// Writes 6 vertices per code point into `out` (room for 6 × codePoints.size() needed) and widens
// `bounds`. Uses the atlas's current coordinates: rebuild a dirty atlas first.
void LayoutText(Font& font, GlyphAtlas& atlas, const std::vector<uint32_t>& codePoints, TextAlign align,
                TextVertex* out, TextBounds& bounds);

}  // namespace vorn
