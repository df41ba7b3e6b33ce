// UTF-8 decoding and the pen walk that turns glyphs into quads.
#include "framework/TextLayout.h"

#include <algorithm>
#include <cstring>

namespace vorn {

// The offset of the first zero byte, or the whole size when there is none. For example, "ab\0c"
// gives 2.
size_t TextByteLength(std::string_view text) {
  const void* zero = std::memchr(text.data(), 0, text.size());
  return zero == nullptr ? text.size() : static_cast<size_t>(static_cast<const char*>(zero) - text.data());
}

std::vector<uint32_t> DecodeUtf8(std::string_view text) {
  const size_t length = TextByteLength(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::vector<uint32_t> codePoints;
  // Each byte yields at most one code point, so this reserve is never exceeded.
  codePoints.reserve(length);
  size_t at = 0;
  while (at < length) {
    const uint8_t lead = bytes[at++];
    if (lead < 0x80) {
      codePoints.push_back(lead);
      continue;
    }
    // Ones after the top bit count the continuation bytes; the lead keeps the bits below its first zero.
    uint32_t continuations = 0;
    // For example, lead 0xE2 has 0x40 and 0x20 set and 0x10 clear, giving 2 continuations and a
    // mask of 0x0F that keeps 0x2. A lone continuation byte (10xxxxxx) counts none and decodes as
    // its low six bits. Lead 0xFF counts 7 and keeps no bits.
    uint8_t bit = 0x40;
    while (bit != 0 && (lead & bit) != 0) {
      ++continuations;
      bit >>= 1;
    }
    uint32_t codePoint = lead & (bit == 0 ? 0u : static_cast<uint32_t>(bit - 1));
    // `length - at` is the number of bytes left; `at` never exceeds `length` here, so the
    // subtraction cannot wrap.
    if (continuations > length - at) {
      codePoints.push_back(GlyphAtlas::kReplacement);
      break;
    }
    // For example, E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    for (uint32_t i = 0; i < continuations; ++i) codePoint = (codePoint << 6) | (bytes[at++] & 0x3Fu);
    codePoints.push_back(codePoint);
  }
  return codePoints;
}

namespace {

// The first face that holds both glyphs (a non-zero index) gives the pair's kerning, so pairs are
// never measured across two faces.
int32_t KerningBetween(const Font& font, uint32_t previous, uint32_t current) {
  for (size_t face = 0; face < font.FaceCount(); ++face) {
    const uint32_t left = font.GlyphIndex(face, previous);
    const uint32_t right = font.GlyphIndex(face, current);
    if (left == 0 || right == 0) continue;
    return font.Kerning(face, left, right);
  }
  return 0;
}

}  // namespace

void LayoutText(Font& font, GlyphAtlas& atlas, const std::vector<uint32_t>& codePoints, TextAlign align,
                TextVertex* out, TextBounds& bounds) {
  const FontMetrics metrics = font.GetMetrics();
  int32_t penX = 0;
  // The first baseline sits at the ascender, so with y pointing down the tallest glyphs reach
  // toward y 0.
  int32_t penY = metrics.ascender;
  uint32_t previous = 0;
  // Each line's first vertex; a line ends with its line feed or with the text.
  std::vector<size_t> lineStarts;
  bool lineOpen = false;
  TextVertex* vertex = out;
  for (const uint32_t c : codePoints) {
    if (!lineOpen) {
      lineStarts.push_back(static_cast<size_t>(vertex - out));
      lineOpen = true;
    }
    if (font.HasKerning()) penX += KerningBetween(font, previous, c);
    previous = c;
    const Glyph* glyph = atlas.FindGlyph(c);
    if (glyph == nullptr) glyph = atlas.FindGlyph(GlyphAtlas::kReplacement);
    // A default glyph for when even the replacement is missing, so every code point still writes
    // its six vertices.
    static const Glyph kNothing;
    if (glyph == nullptr) glyph = &kNothing;

    const int32_t x = penX + glyph->bearingX;
    const int32_t y = penY - glyph->bearingTop;
    const int32_t w = static_cast<int32_t>(glyph->width);
    const int32_t h = static_cast<int32_t>(glyph->height);
    *vertex++ = {x, y, glyph->uMin, glyph->vMin};
    *vertex++ = {x + w, y, glyph->uMax, glyph->vMin};
    *vertex++ = {x, y + h, glyph->uMin, glyph->vMax};
    *vertex++ = {x, y + h, glyph->uMin, glyph->vMax};
    *vertex++ = {x + w, y, glyph->uMax, glyph->vMin};
    *vertex++ = {x + w, y + h, glyph->uMax, glyph->vMax};

    bounds.minX = std::min(bounds.minX, x);
    // The right edge grows by the advance, not the ink width, so trailing spaces widen the bounds.
    bounds.maxX = std::max(bounds.maxX, penX + glyph->advance);
    bounds.minY = std::min(bounds.minY, y);
    bounds.maxY = std::max(bounds.maxY, y + h);

    penX += glyph->advance;
    // The line feed gets its own quad before the pen returns to x 0 on the next line.
    if (c == GlyphAtlas::kLineFeed) {
      penX = 0;
      penY += metrics.lineHeight;
      lineOpen = false;
    }
  }
  // Single lines and left alignment keep their positions.
  if (lineStarts.size() < 2 || (align != TextAlign::Centre && align != TextAlign::Right)) return;
  const size_t total = static_cast<size_t>(vertex - out);
  const int32_t span = bounds.maxX - bounds.minX;
  for (size_t line = 0; line < lineStarts.size(); ++line) {
    const size_t begin = lineStarts[line];
    const size_t end = line + 1 < lineStarts.size() ? lineStarts[line + 1] : total;
    const int32_t first = out[begin].x;
    const int32_t last = out[end - 1].x;
    const int32_t shift = align == TextAlign::Centre ? (span - (last - first)) / 2 : span - (last - first);
    for (size_t i = begin; i < end; ++i) out[i].x += shift;
  }
}

}  // namespace vorn
