// Glyph atlas: the glyphs it starts with, the replacement box, rebuilds onto the page and failed uploads.
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "FontTestSupport.h"
#include "framework/font/GlyphAtlas.h"

namespace vorn {
namespace {

using test::FakePageSink;
using test::PixelRect;

class GlyphAtlasTest : public ::testing::Test {
 protected:
  void Open(const char* path, int32_t size) {
    font = Font::OpenFile(path, size);
    ASSERT_NE(font, nullptr);
    atlas = std::make_unique<GlyphAtlas>(*font, sink);
  }

  // Every glyph's bitmap must sit on the uploaded page at its coordinates, with nothing else written.
  void ExpectPageHoldsGlyphs(std::u32string_view text) {
    ASSERT_FALSE(text.empty());
    atlas->FindGlyph(text[0]);  // rebuilds a dirty page
    const FakePageSink::Page* page = sink.Find(atlas->Image().value);
    ASSERT_NE(page, nullptr);
    std::vector<uint8_t> covered(page->pixels.size(), 0);
    for (char32_t c : text) {
      const Glyph* glyph = atlas->FindGlyph(c);
      ASSERT_NE(glyph, nullptr);
      PixelRect r = test::RectOf(*glyph, page->width, page->height);
      ASSERT_EQ(r.x1 - r.x0, glyph->width) << static_cast<uint32_t>(c);
      ASSERT_EQ(r.y1 - r.y0, glyph->height) << static_cast<uint32_t>(c);
      for (uint32_t y = 0; y < glyph->height; ++y) {
        for (uint32_t x = 0; x < glyph->width; ++x) {
          size_t at = size_t{r.y0 + y} * page->width + r.x0 + x;
          ASSERT_EQ(page->pixels[at], glyph->bitmap[size_t{y} * glyph->width + x]) << static_cast<uint32_t>(c);
          covered[at] = 1;
        }
      }
    }
    for (size_t i = 0; i < covered.size(); ++i)
      if (!covered[i] && page->pixels[i] != 0) {
        ADD_FAILURE() << "stray byte " << int{page->pixels[i]} << " at " << i;
        return;
      }
  }

  FakePageSink sink;
  std::unique_ptr<Font> font;
  std::unique_ptr<GlyphAtlas> atlas;
};

TEST_F(GlyphAtlasTest, StartsWithLineFeedTabAndReplacement) {
  Open(test::kNotoSans, 20);
  std::optional<Glyph> space = font->RenderGlyph(' ');
  ASSERT_TRUE(space);
  EXPECT_TRUE(atlas->Image().IsDirty());  // the font's own U+FFFD was added
  const Glyph* tab = atlas->FindGlyph('\t');
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->advance, 4 * space->advance);
  EXPECT_EQ(tab->width * tab->height, 0u);
  const Glyph* lineFeed = atlas->FindGlyph('\n');
  ASSERT_NE(lineFeed, nullptr);
  EXPECT_EQ(lineFeed->advance, 0);
  const Glyph* replacement = atlas->FindGlyph(0xFFFD);
  ASSERT_NE(replacement, nullptr);
  EXPECT_EQ(replacement->bitmap, font->RenderGlyph(0xFFFD)->bitmap);
  EXPECT_EQ(atlas->FindGlyph(' '), nullptr);  // the space is only measured
  EXPECT_EQ(atlas->GlyphCount(), 3u);
  EXPECT_FALSE(atlas->Image().IsDirty());
  EXPECT_EQ(sink.uploads, 1);
}

TEST_F(GlyphAtlasTest, FontWithoutReplacementGetsAnOutlinedBox) {
  Open(test::kNotoMusic, 40);
  ASSERT_EQ(font->GlyphIndex(0, 0xFFFD), 0u);
  FontMetrics m = font->GetMetrics();
  const int32_t b = m.ascender + m.descender;
  const Glyph* box = atlas->FindGlyph(0xFFFD);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->width, static_cast<uint32_t>(b / 2));
  ASSERT_EQ(box->height, static_cast<uint32_t>(b));
  EXPECT_EQ(box->advance, b / 2);
  EXPECT_EQ(box->bearingX, 0);
  EXPECT_EQ(box->bearingTop, m.ascender);
  for (uint32_t y = 0; y < box->height; ++y) {
    for (uint32_t x = 0; x < box->width; ++x) {
      bool inside = x >= 1 && y >= 1 && x <= box->width - 2 && y <= box->height - 2;
      bool outline = inside && (x == 1 || y == 1 || x == box->width - 2 || y == box->height - 2);
      ASSERT_EQ(box->bitmap[size_t{y} * box->width + x], outline ? 255 : 0) << x << "," << y;
    }
  }
  ExpectPageHoldsGlyphs(U"\xFFFD");
}

TEST_F(GlyphAtlasTest, AddedGlyphsLandOnTheNextPageAndOnlyNewOnesRebuild) {
  Open(test::kNotoSans, 16);
  atlas->FindGlyph('A');
  const int before = sink.uploads;
  for (char32_t c : std::u32string_view(U"Hello, world! gjpqy")) EXPECT_TRUE(atlas->EnsureGlyph(c));
  EXPECT_TRUE(atlas->Image().IsDirty());
  ExpectPageHoldsGlyphs(U"Hello, world!gjpqy\xFFFD");
  EXPECT_EQ(sink.uploads, before + 1);

  // Glyphs already there change nothing; lookups of present glyphs upload nothing.
  EXPECT_TRUE(atlas->EnsureGlyph('H'));
  EXPECT_FALSE(atlas->Image().IsDirty());
  atlas->FindGlyph('w');
  EXPECT_EQ(sink.uploads, before + 1);
}

TEST_F(GlyphAtlasTest, MissingCodePointIsNotAdded) {
  Open(test::kNotoSans, 16);
  atlas->FindGlyph('A');
  const size_t count = atlas->GlyphCount();
  EXPECT_FALSE(atlas->EnsureGlyph(0xE000));
  EXPECT_FALSE(atlas->Image().IsDirty());
  EXPECT_EQ(atlas->FindGlyph(0xE000), nullptr);
  EXPECT_EQ(atlas->GlyphCount(), count);
}

TEST_F(GlyphAtlasTest, PageGrowsAsGlyphsArrive) {
  Open(test::kNotoSans, 48);
  atlas->FindGlyph('A');
  AtlasSize first = atlas->PageSize();
  std::u32string all = U"\xFFFD";
  for (char32_t c = 33; c < 127; ++c) {
    ASSERT_TRUE(atlas->EnsureGlyph(c));
    all += c;
  }
  ExpectPageHoldsGlyphs(all);
  AtlasSize grown = atlas->PageSize();
  EXPECT_GT(uint64_t{grown.width} * grown.height, uint64_t{first.width} * first.height);
}

// A failed rebuild must leave the glyphs pointing into the page that is still in use, and leave the page
// dirty: the glyphs added meanwhile have no place on any page until a rebuild succeeds.
TEST_F(GlyphAtlasTest, FailedRebuildKeepsThePreviousPageAndIsRetriedAtTheNextLookup) {
  for (bool failStaging : {true, false}) {
    SCOPED_TRACE(failStaging ? "no staging memory" : "failed upload");
    sink.failStaging = sink.failUpload = false;
    Open(test::kNotoSans, 16);
    for (char32_t c : std::u32string_view(U"abc")) atlas->EnsureGlyph(c);
    const Glyph* b = atlas->FindGlyph('b');
    ASSERT_NE(b, nullptr);
    const Glyph before = *b;
    Handle image = atlas->Image().value;
    ASSERT_TRUE(image.IsValid());

    (failStaging ? sink.failStaging : sink.failUpload) = true;
    for (char32_t c : std::u32string_view(U"WXYZ")) atlas->EnsureGlyph(c);
    for (int lookup = 0; lookup < 2; ++lookup) {
      const Glyph* again = atlas->FindGlyph('b');
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(again->uMin, before.uMin);
      EXPECT_EQ(again->vMin, before.vMin);
      EXPECT_EQ(again->uMax, before.uMax);
      EXPECT_EQ(again->vMax, before.vMax);
      EXPECT_TRUE(atlas->Image().value == image);
      EXPECT_TRUE(atlas->Image().IsDirty());
      const Glyph* w = atlas->FindGlyph('W');
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->uMax, 0.0f);
    }
    // A direct rebuild says it failed and leaves the mark too.
    atlas->Image().ClearDirty();
    EXPECT_FALSE(atlas->RebuildAtlas());
    EXPECT_TRUE(atlas->Image().IsDirty());

    // The next lookup after the fault clears brings everything onto a new page; no glyph has to be added.
    sink.failStaging = sink.failUpload = false;
    ExpectPageHoldsGlyphs(U"abcWXYZ\xFFFD");
    EXPECT_FALSE(atlas->Image().value == image);
    EXPECT_FALSE(atlas->Image().IsDirty());
  }
}

}  // namespace
}  // namespace vorn
