// Internal to the font library: turns a rendered FreeType bitmap into tightly packed 8-bit coverage.
#pragma once

#include <cstdint>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace vorn {

// Rows top to bottom, each exactly width bytes, whatever the source pitch or pixel mode (1, 2, 4 and
// 8-bit grey; colour bitmaps give their alpha). False for pixel modes without coverage (LCD).
bool CopyCoverage(FT_Library library, const FT_Bitmap& bitmap, std::vector<uint8_t>& out);

}  // namespace vorn
