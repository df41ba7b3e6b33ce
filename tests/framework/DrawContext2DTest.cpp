// 2D drawing on lavapipe under the validation referee: images and text read back from an offscreen output.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "engine/managers/TransientAllocator.h"
#include "framework/DrawContext2D.h"
#include "framework/EngineStatsOverlay.h"
#include "tests/framework/FrameworkFixture.h"

namespace vorn {
namespace {

// kBlack is the background that the ink searches compare against, and kGreen is the exact text
// colour the placement tests look for.
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};

// The smallest rectangle holding every pixel that differs from the background; empty when none does.
struct InkBox {
  // Starting at the opposite extremes lets the first differing pixel set all four edges, and keeps
  // minX > maxX while nothing has been found.
  int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  bool Empty() const { return minX > maxX; }
};

// Pixels are row-major with width pixels per row, so index i maps to (i % width, i / width). For
// example, width 4 and i = 9 give (1, 2). The resulting edges are inclusive.
InkBox FindInk(const std::vector<Rgba>& pixels, uint32_t width, const Rgba& background) {
  InkBox box;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (pixels[i] == background) continue;
    const int32_t x = static_cast<int32_t>(i % width), y = static_cast<int32_t>(i / width);
    box.minX = std::min(box.minX, x);
    box.maxX = std::max(box.maxX, x);
    box.minY = std::min(box.minY, y);
    box.maxY = std::max(box.maxY, y);
  }
  return box;
}

class DrawContext2DTest : public FrameworkFixture {
 protected:
  // Where the text's ink must land for an anchor at (x, y) with the identity transform, from the same
  // layout on the CPU: the box of the mesh bounds at the drawn origin.
  InkBox ExpectedBox(const std::string& text, float x, float y, TextAnchor anchor) {
    FontEntry* entry = DefaultFont();
    const std::vector<uint32_t> codePoints = DecodeUtf8(text);
    std::vector<TextVertex> vertices(6 * codePoints.size());
    TextBounds b;
    LayoutText(*entry->font, *entry->atlas, codePoints, TextAlign::Left, vertices.data(), b);
    // The code reads the anchor's value as row * 3 + column. Columns 0, 1 and 2 shift by nothing,
    // half the bounds and maxX. Rows 0 to 3 shift by nothing, half the bounds, the ascender and
    // maxY. For example, value 4 gives column 1 and row 1.
    const auto column = static_cast<uint32_t>(anchor) % 3, row = static_cast<uint32_t>(anchor) / 3;
    // Maps normalised x in [-1, 1] to pixels. With a width of 200, x = -0.5 gives (0.25) * 200 =
    // 50.
    int32_t ox = static_cast<int32_t>((x * 0.5f + 0.5f) * static_cast<float>(width_));
    int32_t oy = static_cast<int32_t>((y * 0.5f + 0.5f) * static_cast<float>(height_));
    // Centre offsets are rounded half away from zero. For example, bounds 0..101 give 50.5, which
    // rounds to 51.
    if (column == 1) ox -= static_cast<int32_t>(std::roundf((b.maxX - b.minX) * 0.5f + b.minX));
    if (column == 2) ox -= b.maxX;
    if (row == 1) oy -= static_cast<int32_t>(std::roundf((b.maxY - b.minY) * 0.5f + b.minY));
    if (row == 2) oy -= entry->font->GetMetrics().ascender;
    if (row == 3) oy -= b.maxY;
    // The ink height converted to normalised units (pixels * 2 / height), the value DrawText's
    // return is compared with.
    inkHeight_ = static_cast<float>(b.maxY - b.minY) / static_cast<float>(height_) * 2.0f;
    // One is subtracted from the bottom edge to make it inclusive like FindInk's. The right edge
    // is only used as an upper bound by the checks.
    return {ox + b.minX, oy + b.minY, ox + b.maxX, oy + b.maxY - 1};
  }

  // Set as a side effect of ExpectedBox, so it is valid only after that call.
  float inkHeight_ = 0.0f;
};

TEST_F(DrawContext2DTest, ImageCoversTheViewportWithTextureRowZeroAtTheBottom) {
  // Row 0 red, row 1 green: the sampler clamps, so the outermost pixel rows show them unblended.
  const ImageHandle image = UploadImage(2, 2, {{255, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}});
  ASSERT_TRUE(image.IsValid());
  // A blue clear makes any uncovered pixel show up in the blue-channel loop below, because the
  // image itself has no blue.
  pass_.clear = {0.0f, 0.0f, 1.0f, 1.0f};
  pass_.draw = [&](RenderPassRenderer& renderer) {
    DrawContext2D context(renderer);
    context.imageBlendMode = BlendOff;
    // Origin (-1, 1) with size (2, -2) spans the whole viewport from y = 1 down to y = -1.
    // BlendOff writes the texels without mixing them with the clear colour.
    context.DrawImage(image, -1.0f, 1.0f, 2.0f, -2.0f);
  };
  ASSERT_TRUE(RenderFrame());
  const std::vector<Rgba> pixels = ReadPixels();
  // The size is checked before At indexes into the pixels.
  ASSERT_EQ(pixels.size(), size_t{width_} * height_);
  EXPECT_EQ(At(pixels, 0, height_ - 1), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(pixels, width_ - 1, height_ - 1), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(pixels, 0, 0), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(At(pixels, width_ - 1, 0), (Rgba{0, 255, 0, 255}));
  // Covered exactly: no pixel keeps the blue background.
  for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i].b, 0) << "pixel " << i;
}

struct AnchorCase {
  const char* name;
  TextAnchor anchor;
  float x, y;
};

class TextPlacementTest : public DrawContext2DTest, public ::testing::WithParamInterface<AnchorCase> {};

TEST_P(TextPlacementTest, InkLandsInItsBoxInTheTextColour) {
  const AnchorCase& c = GetParam();
  const std::string text = "Hello, Vorn!";
  // The -1 sentinel makes the final height comparison fail if the draw callback never ran.
  float returned = -1.0f;
  pass_.draw = [&](RenderPassRenderer& renderer) {
    DrawContext2D context(renderer);
    context.colour = {0.0f, 1.0f, 0.0f, 1.0f};
    returned = context.DrawText(text, c.x, c.y, c.anchor, TextAlign::Left);
  };
  ASSERT_TRUE(RenderFrame());
  const std::vector<Rgba> pixels = ReadPixels();
  // Called after the frame, and it also fills inkHeight_ for the last expectation.
  const InkBox expected = ExpectedBox(text, c.x, c.y, c.anchor);
  const InkBox ink = FindInk(pixels, width_, kBlack);
  ASSERT_FALSE(ink.Empty());
  // The bitmaps are cropped to their ink, so the ink meets the box's left, top and bottom edges.
  EXPECT_EQ(ink.minX, std::max(expected.minX, 0));
  EXPECT_EQ(ink.minY, std::max(expected.minY, 0));
  EXPECT_EQ(ink.maxY, std::min(expected.maxY, static_cast<int32_t>(height_) - 1));
  EXPECT_LE(ink.maxX, expected.maxX);
  bool solid = false;
  // Every pixel must have zero red and blue: either background black or some level of green. At
  // least one must be the full text colour.
  for (const Rgba& p : pixels) {
    ASSERT_EQ(p.r, 0);
    ASSERT_EQ(p.b, 0);
    solid = solid || p == kGreen;
  }
  EXPECT_TRUE(solid) << "no pixel has the full text colour";
  EXPECT_FLOAT_EQ(returned, inkHeight_);
}

// Each case's name field becomes the test name. The cases cover corners, the centre, the baseline
// and a bottom anchor near the edge.
INSTANTIATE_TEST_SUITE_P(Anchors, TextPlacementTest,
                         ::testing::Values(AnchorCase{"TopLeftAtTheCorner", TextAnchor::TopLeft, -1.0f, -1.0f},
                                           AnchorCase{"MiddleCentre", TextAnchor::MiddleCentre, 0.0f, 0.0f},
                                           AnchorCase{"BottomCentreNearTheBottom", TextAnchor::BottomCentre, 0.0f,
                                                      0.95f},
                                           AnchorCase{"BaselineLeft", TextAnchor::BaselineLeft, -0.5f, 0.0f},
                                           AnchorCase{"BottomRightAtTheCorner", TextAnchor::BottomRight, 1.0f, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawContext2DTest, BottomCentreAtTheOverlayPositionEndsAtNinetySevenAndAHalfPercent) {
  pass_.draw = [&](RenderPassRenderer& renderer) {
    DrawContext2D context(renderer);
    // y = 0.95 maps to 0.95 * 0.5 + 0.5 = 0.975 of the height. With a bottom anchor, the row after
    // the ink's last row lands there; for a height of 200 that is row 195.
    context.DrawText("Device Name: llvmpipe", 0.0f, 0.95f, TextAnchor::BottomCentre, TextAlign::Centre);
  };
  ASSERT_TRUE(RenderFrame());
  const InkBox ink = FindInk(ReadPixels(), width_, kBlack);
  ASSERT_FALSE(ink.Empty());
  EXPECT_EQ(ink.maxY + 1, static_cast<int32_t>(0.975f * static_cast<float>(height_)));
  const int32_t middle = static_cast<int32_t>(width_) / 2;
  // (minX + maxX + 1) / 2 is the centre of the inclusive span. It may differ from width / 2 by at
  // most two pixels.
  EXPECT_LE(std::abs((ink.minX + ink.maxX + 1) / 2 - middle), 2);
}

TEST_F(DrawContext2DTest, TextLongerThanTheStreamingLimitTakesTheStagingPathAndRenders) {
  // The two lengths straddle the streaming limit by one character. The counts check that the first
  // adds exactly one stream buffer and the second adds none.
  const std::string longest(10922, 'H');
  const std::string tooLong(10923, 'H');
  size_t before = 0, afterLongest = 0, afterTooLong = 0;
  float height = 0.0f;
  pass_.draw = [&](RenderPassRenderer& renderer) {
    DrawContext2D context(renderer);
    context.colour = {0.0f, 1.0f, 0.0f, 1.0f};
    before = renderer.Allocator().StreamBufferCount();
    // Drawn at (2, 2), outside [-1, 1], so it leaves no ink, and the pixels read back come only
    // from the second draw.
    context.DrawText(longest, 2.0f, 2.0f, TextAnchor::TopLeft, TextAlign::Left);  // off screen
    afterLongest = renderer.Allocator().StreamBufferCount();
    height = context.DrawText(tooLong, -1.0f, -1.0f, TextAnchor::TopLeft, TextAlign::Left);
    afterTooLong = renderer.Allocator().StreamBufferCount();
  };
  ASSERT_TRUE(RenderFrame());
  EXPECT_EQ(afterLongest, before + 1) << "10,922 bytes fit one streamed allocation";
  EXPECT_EQ(afterTooLong, afterLongest) << "10,923 bytes must not be streamed";
  EXPECT_GT(height, 0.0f);
  const std::vector<Rgba> staged = ReadPixels();
  ASSERT_FALSE(FindInk(staged, width_, kBlack).Empty());

  // The same text cut to what the viewport shows, streamed: the very same pixels.
  pass_.draw = [&](RenderPassRenderer& renderer) {
    DrawContext2D context(renderer);
    context.colour = {0.0f, 1.0f, 0.0f, 1.0f};
    // Replacing pass_.draw means the second frame renders only this prefix. Its pixels must equal
    // the staged frame's.
    context.DrawText(tooLong.substr(0, 100), -1.0f, -1.0f, TextAnchor::TopLeft, TextAlign::Left);
  };
  ASSERT_TRUE(RenderFrame());
  EXPECT_TRUE(ReadPixels() == staged);
}

TEST_F(DrawContext2DTest, BlendModesFollowTheTable) {
  // Source (200, 100, 50) at alpha 128 over (40, 80, 120).
  const std::array<float, 3> s{200.0f / 255, 100.0f / 255, 50.0f / 255};
  const std::array<float, 3> d{40.0f / 255, 80.0f / 255, 120.0f / 255};
  const float a = 128.0f / 255;
  const ImageHandle image = UploadImage(4, 4, std::vector<Rgba>(16, Rgba{200, 100, 50, 128}));
  ASSERT_TRUE(image.IsValid());
  // The destination colour is the clear colour with full alpha.
  pass_.clear = {d[0], d[1], d[2], 1.0f};
  // Each mode renders a fresh frame. Mode 6 checks that a value above 5 falls back to no blending.
  for (uint8_t mode = 0; mode <= 6; ++mode) {
    pass_.draw = [&](RenderPassRenderer& renderer) {
      DrawContext2D context(renderer);
      context.imageBlendMode = mode;
      context.DrawImage(image, -1.0f, -1.0f, 2.0f, 2.0f);
    };
    ASSERT_TRUE(RenderFrame());
    // The centre pixel keeps the sample away from the image's edges.
    const Rgba got = At(ReadPixels(), width_ / 2, height_ / 2);
    const uint8_t channels[3] = {got.r, got.g, got.b};
    for (size_t c = 0; c < 3; ++c) {
      float expected = 0.0f;
      switch (mode) {
        case 1: expected = s[c] * a + d[c] * (1 - a); break;
        case 2: expected = s[c] + d[c] * (1 - a); break;
        case 3: expected = s[c] * a + d[c]; break;
        case 4: expected = s[c] + d[c]; break;
        case 5: expected = d[c] * s[c]; break;
        default: expected = s[c]; break;  // 0 and values above 5: no blending
      }
      // Clamped to 1 because the 8-bit target cannot exceed 255, then rounded. The tolerance of 1
      // absorbs rounding in the hardware blend.
      const int want = static_cast<int>(std::lround(std::min(expected, 1.0f) * 255.0f));
      EXPECT_NEAR(channels[c], want, 1) << "mode " << int{mode} << " channel " << c;
    }
  }
}

class StatsOverlayTest : public DrawContext2DTest {
 protected:
  // A fixed 640 by 360 output makes the insets 16 and 9 pixels (0.025 of each).
  StatsOverlayTest() {
    width_ = 640;
    height_ = 360;
  }
};

TEST_F(StatsOverlayTest, DrawsTheThreeTextsInsetInWhiteOverWhatWasThere) {
  pass_.clear = {0.0f, 0.0f, 0.0f, 1.0f};
  EngineStatsOverlay overlay(*engine_);
  // Two frames: the second has a frame rate and statistics of a running engine.
  ASSERT_TRUE(RenderFrame({&overlay}));
  ASSERT_TRUE(RenderFrame({&overlay}));
  const std::vector<Rgba> pixels = ReadPixels();
  const int32_t insetX = static_cast<int32_t>(0.025f * width_), insetY = static_cast<int32_t>(0.025f * height_);
  // Copies the half-open rectangle [x0, x1) by [y0, y1) into its own buffer of width x1 - x0,
  // finds its ink, and shifts the box back to whole-image coordinates. Empty boxes are left
  // unshifted so Empty still holds.
  auto inkIn = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    std::vector<Rgba> region;
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) region.push_back(At(pixels, x, y));
    InkBox box = FindInk(region, x1 - x0, kBlack);
    if (!box.Empty())
      box = {box.minX + int32_t(x0), box.minY + int32_t(y0), box.maxX + int32_t(x0), box.maxY + int32_t(y0)};
    return box;
  };
  // Regions: the left third and right third of the top half for the top texts, and the middle
  // third of the bottom quarter for the device text.
  const InkBox topLeft = inkIn(0, 0, width_ / 3, height_ / 2);
  const InkBox topRight = inkIn(2 * width_ / 3, 0, width_, height_ / 2);
  const InkBox bottom = inkIn(width_ / 3, height_ * 3 / 4, 2 * width_ / 3, height_);
  ASSERT_FALSE(topLeft.Empty());
  ASSERT_FALSE(topRight.Empty());
  ASSERT_FALSE(bottom.Empty());
  EXPECT_GE(topLeft.minX, insetX);
  EXPECT_GE(topLeft.minY, insetY);
  EXPECT_GE(topRight.minY, insetY);
  EXPECT_LE(topRight.maxX, static_cast<int32_t>(width_) - insetX);
  // The device text ends in empty lines, which the anchor's bounds include: its ink ends above the inset.
  EXPECT_LE(bottom.maxY + 1, static_cast<int32_t>(height_) - insetY);
  // The bottom ink must reach below row 270 (three quarters of 360), so the text sits near the
  // bottom.
  EXPECT_GT(bottom.maxY, static_cast<int32_t>(height_) * 3 / 4);
  EXPECT_NE(std::find(pixels.begin(), pixels.end(), Rgba{255, 255, 255, 255}), pixels.end());
  // Grey levels only: the texts are white.
  for (const Rgba& p : pixels) ASSERT_TRUE(p.r == p.g && p.g == p.b) << p;
}

TEST(StatsOverlayFontSize, FollowsTheUIScale) {
  EXPECT_EQ(EngineStatsOverlay::FontSizeFor(1.0f), 11);
  // 1.5 gives 16, between 11 * 1.5 = 16.5 and its truncation. The test fixes that result.
  EXPECT_EQ(EngineStatsOverlay::FontSizeFor(1.5f), 16);
  EXPECT_EQ(EngineStatsOverlay::FontSizeFor(2.0f), 22);
  // Outputs without a window report no scale: the default size, not a one-pixel font.
  EXPECT_EQ(EngineStatsOverlay::FontSizeFor(0.0f), 11);
}

}  // namespace
}  // namespace vorn
