// Fonts: the embedded default, opening from files and memory, metrics, rendering, kerning, broken input.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "FontTestSupport.h"
#include "framework/font/EmbeddedFont.h"
#include "framework/font/Font.h"

namespace vorn {
namespace {

using test::kDejaVuSans;
using test::kNotoSans;

TEST(EmbeddedFontTest, HoldsTheInstalledFileByteForByte) {
  std::vector<uint8_t> file = test::ReadFile(kNotoSans);
  ASSERT_FALSE(file.empty());
  std::span<const uint8_t> embedded = EmbeddedDefaultFont();
  ASSERT_EQ(embedded.size(), file.size());
  EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), file.begin()));

  std::unique_ptr<Font> font = Font::OpenMemory(embedded.data(), embedded.size(), 16);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FaceCount(), 1u);
  EXPECT_NE(font->GlyphIndex(0, 'A'), 0u);
}

// Noto Sans: 1000 units a em, hhea ascender 1069, descender -293, no line gap. At 26 px the rounded and
// the grid-fitted conversions agree: ascender 27.794 → 28, descender 7.618 → 8, height 35.412 → 35.
TEST(FontTest, MetricsFromFileAndMemoryAgree) {
  std::unique_ptr<Font> fromFile = Font::OpenFile(kNotoSans, 26);
  std::vector<uint8_t> bytes = test::ReadFile(kNotoSans);
  std::unique_ptr<Font> fromMemory = Font::OpenMemory(bytes.data(), bytes.size(), 26);
  ASSERT_NE(fromFile, nullptr);
  ASSERT_NE(fromMemory, nullptr);
  // The font keeps its own copy: the caller's block may go away.
  std::fill(bytes.begin(), bytes.end(), uint8_t{0});
  bytes.clear();
  bytes.shrink_to_fit();

  for (Font* font : {fromFile.get(), fromMemory.get()}) {
    FontMetrics m = font->GetMetrics();
    EXPECT_EQ(m.ascender, 28);
    EXPECT_EQ(m.descender, 8);
    EXPECT_EQ(m.lineHeight, 35);
    // advanceWidthMax is 2840 units: 73.84 px.
    EXPECT_GE(m.maxAdvance, 73);
    EXPECT_LE(m.maxAdvance, 74);
    EXPECT_FALSE(font->HasKerning());
  }
  std::optional<Glyph> a = fromFile->RenderGlyph('g');
  std::optional<Glyph> b = fromMemory->RenderGlyph('g');
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->bitmap, b->bitmap);
}

// 'H' in Noto Sans spans x 97 … 643 and y 0 … 714 units, advance 741; 'g' spans y -240 … 546.
TEST(FontTest, RenderedGlyphHasTheOutlinesBoxAndCoverage) {
  std::unique_ptr<Font> font = Font::OpenFile(kNotoSans, 100);
  ASSERT_NE(font, nullptr);
  std::optional<Glyph> h = font->RenderGlyph('H');
  ASSERT_TRUE(h);
  EXPECT_NEAR(static_cast<double>(h->height), 71.4, 1.0);
  EXPECT_NEAR(static_cast<double>(h->width), 54.6, 2.0);
  EXPECT_EQ(h->bearingTop, static_cast<int32_t>(h->height));  // sits on the baseline
  EXPECT_NEAR(h->bearingX, 9.7, 1.5);
  EXPECT_NEAR(h->advance, 74.1, 1.0);
  ASSERT_EQ(h->bitmap.size(), size_t{h->width} * h->height);
  EXPECT_EQ(h->uMin + h->vMin + h->uMax + h->vMax, 0.0f);

  // Rows must come out unskewed: near the top only the two stems are inked, the crossbar row (≈ 40 %
  // up) is inked across, and the middle column is blank near the top.
  auto at = [&](uint32_t x, uint32_t y) { return h->bitmap[size_t{y} * h->width + x]; };
  const uint32_t top = 3, mid = h->width / 2;
  EXPECT_EQ(at(3, top), 255);
  EXPECT_EQ(at(h->width - 4, top), 255);
  EXPECT_EQ(at(mid, top), 0);
  uint32_t barRow = 0;
  for (uint32_t y = 0; y < h->height && !barRow; ++y)
    if (at(mid, y) == 255) barRow = y;
  EXPECT_NEAR(static_cast<double>(barRow), 0.55 * h->height, 0.15 * h->height);

  std::optional<Glyph> g = font->RenderGlyph('g');
  ASSERT_TRUE(g);
  EXPECT_NEAR(g->bearingTop, 54.6, 1.5);
  EXPECT_NEAR(static_cast<double>(g->height) - g->bearingTop, 24.0, 1.5);  // below the baseline
  EXPECT_GT(*std::max_element(g->bitmap.begin(), g->bitmap.end()), 200);

  // The space has an advance but no pixels.
  std::optional<Glyph> space = font->RenderGlyph(' ');
  ASSERT_TRUE(space);
  EXPECT_EQ(space->width * space->height, 0u);
  EXPECT_NEAR(space->advance, 26.0, 1.0);
}

TEST(FontTest, CodePointsWithoutGlyphRenderNothing) {
  std::unique_ptr<Font> font = Font::OpenFile(kNotoSans, 16);
  ASSERT_NE(font, nullptr);
  for (uint32_t c : {0xE000u, 0x10FFFFu, 0x110000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(font->GlyphIndex(0, c), 0u) << c;
    EXPECT_FALSE(font->RenderGlyph(c)) << c;
  }
  EXPECT_EQ(font->GlyphIndex(5, 'A'), 0u);  // no such face
}

TEST(FontTest, KerningComesFromTheFontsTable) {
  std::unique_ptr<Font> font = Font::OpenFile(kDejaVuSans, 32);
  ASSERT_NE(font, nullptr);
  ASSERT_TRUE(font->HasKerning());
  uint32_t a = font->GlyphIndex(0, 'A'), v = font->GlyphIndex(0, 'V'), h = font->GlyphIndex(0, 'H');
  ASSERT_TRUE(a && v && h);
  EXPECT_LT(font->Kerning(0, a, v), 0);  // "AV" moves closer
  EXPECT_LT(font->Kerning(0, v, a), 0);
  EXPECT_EQ(font->Kerning(0, h, h), 0);
  EXPECT_EQ(font->Kerning(3, a, v), 0);  // no such face

  std::unique_ptr<Font> noto = Font::OpenFile(kNotoSans, 32);
  ASSERT_NE(noto, nullptr);
  EXPECT_EQ(noto->Kerning(0, noto->GlyphIndex(0, 'A'), noto->GlyphIndex(0, 'V')), 0);
}

TEST(FontTest, PixelSizesAreClampedToTheUsableRange) {
  struct Case {
    int32_t asked;
    int32_t same;
  };
  for (Case c : {Case{0, 1}, Case{-7, 1}, Case{70000, 65535}}) {
    std::unique_ptr<Font> asked = Font::OpenFile(kNotoSans, c.asked);
    std::unique_ptr<Font> same = Font::OpenFile(kNotoSans, c.same);
    ASSERT_NE(asked, nullptr) << c.asked;
    ASSERT_NE(same, nullptr) << c.same;
    EXPECT_EQ(asked->Size(), c.asked);
    EXPECT_EQ(asked->GetMetrics().lineHeight, same->GetMetrics().lineHeight) << c.asked;
    EXPECT_EQ(asked->GetMetrics().ascender, same->GetMetrics().ascender) << c.asked;
  }
}

TEST(FontTest, BrokenInputFailsWithoutHarm) {
  std::vector<uint8_t> good = test::ReadFile(kNotoSans);
  std::vector<uint8_t> junk(4096);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 131 + 7);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases{{"empty", {}},
                          {"junk", junk},
                          {"header only", {good.begin(), good.begin() + 12}},
                          {"table directory only", {good.begin(), good.begin() + 300}}};
  test::ScratchFolder folder;
  for (const Case& c : cases) {
    std::string path = folder.Path() + "broken.ttf";
    test::WriteFile(path, c.bytes);
    EXPECT_EQ(Font::OpenFile(path, 16), nullptr) << c.name;
    EXPECT_EQ(Font::OpenMemory(c.bytes.data(), c.bytes.size(), 16), nullptr) << c.name;
  }
  EXPECT_EQ(Font::OpenFile(folder.Path() + "missing.ttf", 16), nullptr);
  EXPECT_EQ(Font::OpenFile(folder.Path(), 16), nullptr);
  EXPECT_EQ(Font::OpenMemory(nullptr, 0, 16), nullptr);
  EXPECT_EQ(Font::OpenMemory(nullptr, 100, 16), nullptr);
}

// Cut files still open (FreeType reads the tables it needs lazily); whatever they give must be well formed.
TEST(FontTest, TruncatedFontsNeverGiveMalformedGlyphs) {
  std::vector<uint8_t> good = test::ReadFile(kNotoSans);
  for (size_t keep : {good.size() / 4, good.size() / 2, good.size() - 1000}) {
    std::unique_ptr<Font> font = Font::OpenMemory(good.data(), keep, 24);
    ASSERT_NE(font, nullptr) << keep;
    EXPECT_GT(font->GetMetrics().lineHeight, 0);
    for (uint32_t c = 32; c < 127; ++c) {
      std::optional<Glyph> glyph = font->RenderGlyph(c);
      if (glyph) {
        EXPECT_EQ(glyph->bitmap.size(), size_t{glyph->width} * glyph->height) << keep << " " << c;
      }
    }
  }
}

}  // namespace
}  // namespace vorn
