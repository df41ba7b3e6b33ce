// UTF-8 decoding and text layout on the CPU, over an atlas whose pages go to memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vulkan/handles/HandleTable.h"
#include "framework/DrawContext2D.h"
#include "framework/Matrix4.h"
#include "framework/TextLayout.h"
#include "framework/font/EmbeddedFont.h"
#include "framework/font/Font.h"
#include "framework/font/GlyphAtlas.h"

namespace vorn {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<uint32_t> codePoints;
};

class DecodeUtf8Test : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8Test, GivesTheCodePoints) { EXPECT_EQ(DecodeUtf8(GetParam().bytes), GetParam().codePoints); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeUtf8Test,
    ::testing::Values(DecodeCase{"Ascii", "Ab 1", {'A', 'b', ' ', '1'}}, DecodeCase{"TwoBytes", "\xC3\xA9", {0xE9}},
                      DecodeCase{"ThreeBytes", "\xE2\x82\xAC", {0x20AC}},
                      DecodeCase{"FourBytes", "\xF0\x9F\x98\x80", {0x1F600}},
                      // A continuation byte met as a lead stands for itself minus 0x80.
                      DecodeCase{"StrayContinuation",
                                 "\x85"
                                 "A",
                                 {0x05, 'A'}},
                      DecodeCase{"StopsAtTheFirstZeroByte", std::string("ab\0cd", 5), {'a', 'b'}},
                      DecodeCase{"SequenceCutShortByTheEnd", "a\xE2\x82", {'a', GlyphAtlas::kReplacement}},
                      DecodeCase{
                          "SequenceCutShortByAZeroByte", std::string("a\xE2\0b", 4), {'a', GlyphAtlas::kReplacement}},
                      DecodeCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeUtf8, NeverReadsPastTheEnd) {
  // Each lead byte alone at the very end of its own allocation: the address sanitizer sees any over-read.
  for (int lead = 0xC0; lead <= 0xFF; ++lead) {
    auto bytes = std::make_unique<char[]>(1);
    bytes[0] = static_cast<char>(lead);
    EXPECT_EQ(DecodeUtf8(std::string_view(bytes.get(), 1)), std::vector<uint32_t>{GlyphAtlas::kReplacement}) << lead;
  }
}

// Pages kept in memory; the handles come from a table of their own.
class MemorySink : public AtlasPageSink {
 public:
  std::span<uint8_t> AcquireStaging(uint64_t bytes) override {
    staging_.assign(bytes, 0);
    return staging_;
  }
  Handle UploadPage(uint32_t, uint32_t) override { return pages_.Insert(std::make_unique<int>(0)); }
  const void* Device() const override { return this; }

 private:
  std::vector<uint8_t> staging_;
  HandleTable<int> pages_;
};

class TextLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::span<const uint8_t> bytes = EmbeddedDefaultFont();
    font_ = Font::OpenMemory(bytes.data(), bytes.size(), kDefaultFontSize);
    ASSERT_NE(font_, nullptr);
    atlas_ = std::make_unique<GlyphAtlas>(*font_, sink_);
  }

  std::vector<TextVertex> Layout(const std::string& text, TextAlign align, TextBounds* bounds = nullptr) {
    const std::vector<uint32_t> codePoints = DecodeUtf8(text);
    for (const uint32_t c : codePoints) atlas_->EnsureGlyph(c);
    std::vector<TextVertex> vertices(6 * codePoints.size());
    TextBounds b;
    LayoutText(*font_, *atlas_, codePoints, align, vertices.data(), b);
    if (bounds) *bounds = b;
    return vertices;
  }

  MemorySink sink_;
  std::unique_ptr<Font> font_;
  std::unique_ptr<GlyphAtlas> atlas_;
};

TEST_F(TextLayoutTest, OneLineIsNotMovedByAnyAlignment) {
  const std::vector<TextVertex> left = Layout("Kerning test", TextAlign::Left);
  for (const TextAlign align : {TextAlign::Centre, TextAlign::Right}) {
    const std::vector<TextVertex> other = Layout("Kerning test", align);
    ASSERT_EQ(other.size(), left.size());
    for (size_t i = 0; i < left.size(); ++i) EXPECT_EQ(other[i].x, left[i].x) << i;
  }
}

TEST_F(TextLayoutTest, LinesAreCentredOrRightAlignedWithinTheWidest) {
  // Every line starts with the same letter, so they all start at the same x when left aligned.
  const std::string text = "Hi\nHello there\nHey";
  const size_t firstChar[3] = {0, 3, 15};
  const size_t endChar[3] = {3, 15, 18};
  TextBounds leftBounds, centreBounds, rightBounds;
  const std::vector<TextVertex> left = Layout(text, TextAlign::Left, &leftBounds);
  const std::vector<TextVertex> centre = Layout(text, TextAlign::Centre, &centreBounds);
  const std::vector<TextVertex> right = Layout(text, TextAlign::Right, &rightBounds);
  // A line spans from its first vertex to its last one (its line feed included).
  auto first = [&](const std::vector<TextVertex>& v, size_t line) { return v[6 * firstChar[line]].x; };
  auto last = [&](const std::vector<TextVertex>& v, size_t line) { return v[6 * endChar[line] - 1].x; };
  for (size_t line = 1; line < 3; ++line) {
    ASSERT_EQ(first(left, line), first(left, 0));
    EXPECT_NEAR(first(centre, line) + last(centre, line), first(centre, 0) + last(centre, 0), 1) << "line " << line;
    EXPECT_EQ(last(right, line), last(right, 0)) << "line " << line;
  }
  // The short lines moved, and right alignment puts every line's end a span from the left start.
  EXPECT_GT(first(centre, 0), first(left, 0));
  EXPECT_EQ(last(right, 0), first(left, 0) + leftBounds.maxX - leftBounds.minX);
  // Alignment leaves the bounds as laid out.
  EXPECT_EQ(centreBounds.minX, leftBounds.minX);
  EXPECT_EQ(centreBounds.maxX, leftBounds.maxX);
  EXPECT_EQ(rightBounds.maxX, leftBounds.maxX);
}

TEST_F(TextLayoutTest, TabAdvancesFourSpacesAndDrawsNothing) {
  const std::vector<TextVertex> spaced = Layout("a    b", TextAlign::Left);
  const std::vector<TextVertex> tabbed = Layout("a\tb", TextAlign::Left);
  // The tab's quad has no area.
  EXPECT_EQ(tabbed[6].x, tabbed[7].x);
  EXPECT_EQ(tabbed[6].y, tabbed[8].y);
  // The b lands where four spaces would put it.
  EXPECT_EQ(tabbed[12].x, spaced[30].x);
  EXPECT_EQ(tabbed[12].y, spaced[30].y);
}

TEST_F(TextLayoutTest, MissingCharacterUsesTheReplacementGlyph) {
  // A private-use code point the default font does not have.
  const std::vector<TextVertex> missing = Layout("\xEE\x80\x80", TextAlign::Left);
  const Glyph* replacement = atlas_->FindGlyph(GlyphAtlas::kReplacement);
  ASSERT_NE(replacement, nullptr);
  ASSERT_EQ(missing.size(), 6u);
  EXPECT_EQ(missing[0].u, replacement->uMin);
  EXPECT_EQ(missing[0].v, replacement->vMin);
  EXPECT_EQ(missing[5].u, replacement->uMax);
  EXPECT_EQ(missing[5].v, replacement->vMax);
  EXPECT_EQ(missing[5].x - missing[0].x, static_cast<int32_t>(replacement->width));
}

TEST_F(TextLayoutTest, SecondLineStartsOneLineHeightLower) {
  TextBounds bounds;
  const std::vector<TextVertex> v = Layout("H\nH", TextAlign::Left, &bounds);
  EXPECT_EQ(v[12].x, v[0].x);
  EXPECT_EQ(v[12].y - v[0].y, font_->GetMetrics().lineHeight);
  EXPECT_EQ(bounds.maxY, v[17].y);
}

TEST(TextLayoutKerning, KernedPairsMoveCloser) {
  // DejaVu Sans has a kerning table (fonts-dejavu-core); "AV" is one of its pairs.
  std::unique_ptr<Font> font = Font::OpenFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 32);
  ASSERT_NE(font, nullptr);
  ASSERT_TRUE(font->HasKerning());
  MemorySink sink;
  GlyphAtlas atlas(*font, sink);
  std::vector<TextVertex> pair(12), alone(6);
  TextBounds bounds;
  for (const uint32_t c : {uint32_t{'A'}, uint32_t{'V'}}) atlas.EnsureGlyph(c);
  LayoutText(*font, atlas, {'A', 'V'}, TextAlign::Left, pair.data(), bounds);
  const Glyph* a = atlas.FindGlyph('A');
  const Glyph* v = atlas.FindGlyph('V');
  ASSERT_TRUE(a && v);
  EXPECT_LT(pair[6].x, a->advance + v->bearingX);
}

TEST(Matrix4Test, ProductAppliesTheRightFactorFirstAndInverseUndoesIt) {
  const Matrix4 moveThenScale = Matrix4::Scale(2.0f, 4.0f, 1.0f) * Matrix4::Translation(1.0f, 1.0f, 0.0f);
  // (0, 0) moves to (1, 1), then scales to (2, 4).
  EXPECT_FLOAT_EQ(moveThenScale[12], 2.0f);
  EXPECT_FLOAT_EQ(moveThenScale[13], 4.0f);
  Matrix4 inverse;
  ASSERT_TRUE(moveThenScale.Inverse(inverse));
  const Matrix4 identity = inverse * moveThenScale;
  for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(identity[i], Matrix4::Identity()[i], 1e-6f) << i;
  Matrix4 flat = Matrix4::Scale(1.0f, 0.0f, 1.0f);
  EXPECT_FALSE(flat.Inverse(inverse));
}

}  // namespace
}  // namespace vorn
