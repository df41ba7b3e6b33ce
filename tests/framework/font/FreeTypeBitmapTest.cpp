// Coverage copies from FreeType bitmaps: padded rows, upward rows and fewer than 8 bits a pixel.
#include <gtest/gtest.h>

#include <vector>

#include "framework/font/FreeTypeBitmap.h"

#include FT_BITMAP_H

namespace vorn {
namespace {

class FreeTypeBitmapTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&library), 0); }
  void TearDown() override { FT_Done_FreeType(library); }

  static FT_Bitmap Bitmap(unsigned char mode, unsigned width, unsigned rows, int pitch, std::vector<uint8_t>& bytes) {
    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    bitmap.pixel_mode = mode;
    bitmap.width = width;
    bitmap.rows = rows;
    bitmap.pitch = pitch;
    bitmap.buffer = bytes.data();
    bitmap.num_grays = mode == FT_PIXEL_MODE_GRAY ? 256 : 2;
    return bitmap;
  }

  FT_Library library = nullptr;
};

TEST_F(FreeTypeBitmapTest, PaddedGreyRowsArePackedTight) {
  // 3 × 2 with rows padded to 4 bytes; the padding byte must not leak into the next row.
  std::vector<uint8_t> bytes{1, 2, 3, 99, 4, 5, 6, 99};
  std::vector<uint8_t> out;
  ASSERT_TRUE(CopyCoverage(library, Bitmap(FT_PIXEL_MODE_GRAY, 3, 2, 4, bytes), out));
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(FreeTypeBitmapTest, UpwardRowsComeOutTopFirst) {
  // A negative pitch stores the bottom row first.
  std::vector<uint8_t> bytes{4, 5, 6, 1, 2, 3};
  std::vector<uint8_t> out;
  ASSERT_TRUE(CopyCoverage(library, Bitmap(FT_PIXEL_MODE_GRAY, 3, 2, -3, bytes), out));
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

// A bitmap strike in a font gives one bit a pixel; reading it as bytes would run past its buffer.
TEST_F(FreeTypeBitmapTest, OneBitPixelsBecomeFullCoverage) {
  std::vector<uint8_t> bytes{0b10100000, 0b01000000};
  std::vector<uint8_t> out;
  ASSERT_TRUE(CopyCoverage(library, Bitmap(FT_PIXEL_MODE_MONO, 3, 2, 1, bytes), out));
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 0, 255, 0, 255, 0}));
}

TEST_F(FreeTypeBitmapTest, ColourPixelsGiveTheirAlphaAndLcdIsRefused) {
  std::vector<uint8_t> bgra{10, 20, 30, 200, 1, 2, 3, 0};
  std::vector<uint8_t> out;
  ASSERT_TRUE(CopyCoverage(library, Bitmap(FT_PIXEL_MODE_BGRA, 2, 1, 8, bgra), out));
  EXPECT_EQ(out, (std::vector<uint8_t>{200, 0}));
  std::vector<uint8_t> lcd(9, 7);
  EXPECT_FALSE(CopyCoverage(library, Bitmap(FT_PIXEL_MODE_LCD, 3, 1, 9, lcd), out));
}

}  // namespace
}  // namespace vorn
