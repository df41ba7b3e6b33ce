// Rendered FreeType bitmaps to packed 8-bit coverage.
#include "framework/font/FreeTypeBitmap.h"

#include <algorithm>

#include FT_BITMAP_H

namespace vorn {

namespace {

// Row r of a bitmap; a negative pitch means the rows are stored bottom-up from the buffer's start.
const uint8_t* Row(const FT_Bitmap& bitmap, unsigned r) {
  int pitch = bitmap.pitch;
  if (pitch >= 0) return bitmap.buffer + static_cast<size_t>(r) * static_cast<size_t>(pitch);
  size_t up = static_cast<size_t>(-pitch);
  return bitmap.buffer + static_cast<size_t>(bitmap.rows - 1 - r) * up;
}

}  // namespace

bool CopyCoverage(FT_Library library, const FT_Bitmap& bitmap, std::vector<uint8_t>& out) {
  const unsigned width = bitmap.width;
  const unsigned rows = bitmap.rows;
  out.assign(static_cast<size_t>(width) * rows, 0);
  if (width == 0 || rows == 0) return true;
  if (bitmap.buffer == nullptr) return false;

  switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_GRAY: {
      // The pitch may be wider than the row; copying width × rows in one go would skew the rows.
      for (unsigned r = 0; r < rows; ++r) {
        const uint8_t* src = Row(bitmap, r);
        std::copy(src, src + width, out.begin() + static_cast<ptrdiff_t>(r) * width);
      }
      return true;
    }
    case FT_PIXEL_MODE_BGRA: {
      for (unsigned r = 0; r < rows; ++r) {
        const uint8_t* src = Row(bitmap, r);
        for (unsigned x = 0; x < width; ++x) out[static_cast<size_t>(r) * width + x] = src[4 * x + 3];
      }
      return true;
    }
    case FT_PIXEL_MODE_MONO:
    case FT_PIXEL_MODE_GRAY2:
    case FT_PIXEL_MODE_GRAY4: {
      // Fewer than 8 bits a pixel (embedded bitmap strikes): widen, then scale the levels to 0 … 255.
      FT_Bitmap wide;
      FT_Bitmap_Init(&wide);
      if (FT_Bitmap_Convert(library, &bitmap, &wide, 1) != 0) {
        FT_Bitmap_Done(library, &wide);
        return false;
      }
      unsigned levels = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? 2u
                        : bitmap.pixel_mode == FT_PIXEL_MODE_GRAY2 ? 4u
                                                                   : 16u;
      for (unsigned r = 0; r < rows; ++r) {
        const uint8_t* src = Row(wide, r);
        for (unsigned x = 0; x < width; ++x) {
          unsigned v = src[x] < levels ? src[x] : levels - 1;
          out[static_cast<size_t>(r) * width + x] = static_cast<uint8_t>(v * 255u / (levels - 1));
        }
      }
      FT_Bitmap_Done(library, &wide);
      return true;
    }
    default:
      out.clear();
      return false;
  }
}

}  // namespace vorn
