// Fonts on FreeType: one library per font, faces opened from a file or from an owned copy of a block.
#include "framework/font/Font.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "framework/font/FreeTypeBitmap.h"

namespace vorn {

namespace {

struct FontFace {
  // Memory sources only: FreeType reads the face from these bytes for as long as it is open.
  std::vector<uint8_t> data;
  FT_Face face = nullptr;
  bool hasKerning = false;
};

// 26.6 fixed point to whole pixels, rounding towards minus infinity.
int32_t Pixels(FT_Pos value) { return static_cast<int32_t>(value >> 6); }

FT_UInt ClampPixels(int32_t size) { return static_cast<FT_UInt>(std::clamp<int32_t>(size, 1, 65535)); }

}  // namespace

struct Font::Impl {
  FT_Library library = nullptr;
  std::vector<FontFace> faces;

  ~Impl() {
    for (FontFace& face : faces)
      if (face.face) FT_Done_Face(face.face);
    faces.clear();
    if (library) FT_Done_FreeType(library);
  }
};

Font::Font(int32_t size) : size_(size), impl_(std::make_unique<Impl>()) {}

Font::~Font() = default;

namespace {

// Sizes the face and records its kerning; false (and the face closed) when it cannot be sized.
bool FinishFace(FT_Face face, int32_t size, FontFace& out) {
  if (FT_Set_Pixel_Sizes(face, ClampPixels(size), ClampPixels(size)) != 0) {
    FT_Done_Face(face);
    return false;
  }
  out.face = face;
  out.hasKerning = FT_HAS_KERNING(face);
  return true;
}

}  // namespace

std::unique_ptr<Font> Font::OpenFile(const std::string& path, int32_t size) {
  std::unique_ptr<Font> font(new Font(size));
  if (FT_Init_FreeType(&font->impl_->library) != 0) return nullptr;
  FT_Open_Args args{};
  args.flags = FT_OPEN_PATHNAME;
  args.pathname = const_cast<char*>(path.c_str());
  FT_Face face = nullptr;
  if (FT_Open_Face(font->impl_->library, &args, 0, &face) != 0) return nullptr;
  FontFace entry;
  if (!FinishFace(face, size, entry)) return nullptr;
  font->hasKerning_ = font->hasKerning_ || entry.hasKerning;
  font->impl_->faces.push_back(std::move(entry));
  return font;
}

std::unique_ptr<Font> Font::OpenMemory(const void* data, uint64_t bytes, int32_t size) {
  // FreeType takes the size as a signed long; a block it cannot address is no font.
  if ((data == nullptr && bytes != 0) || bytes > static_cast<uint64_t>(std::numeric_limits<FT_Long>::max()))
    return nullptr;
  std::unique_ptr<Font> font(new Font(size));
  if (FT_Init_FreeType(&font->impl_->library) != 0) return nullptr;
  FontFace entry;
  try {
    entry.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  FT_Open_Args args{};
  args.flags = FT_OPEN_MEMORY;
  args.memory_base = entry.data.data();
  args.memory_size = static_cast<FT_Long>(entry.data.size());
  FT_Face face = nullptr;
  if (FT_Open_Face(font->impl_->library, &args, 0, &face) != 0) return nullptr;
  if (!FinishFace(face, size, entry)) return nullptr;
  font->hasKerning_ = font->hasKerning_ || entry.hasKerning;
  // Moving the vector keeps its buffer, so the face's pointer into it stays good.
  font->impl_->faces.push_back(std::move(entry));
  return font;
}

FontMetrics Font::GetMetrics() const {
  FontMetrics metrics;
  for (const FontFace& face : impl_->faces) {
    const FT_Size_Metrics& m = face.face->size->metrics;
    metrics.lineHeight = std::max(metrics.lineHeight, Pixels(m.height));
    metrics.ascender = std::max(metrics.ascender, Pixels(m.ascender));
    metrics.descender = std::max(metrics.descender, -Pixels(m.descender));
    metrics.maxAdvance = std::max(metrics.maxAdvance, Pixels(m.max_advance));
  }
  return metrics;
}

std::optional<Glyph> Font::RenderGlyph(uint32_t codePoint) {
  for (FontFace& entry : impl_->faces) {
    FT_Face face = entry.face;
    FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (index == 0 || index >= static_cast<FT_UInt>(face->num_glyphs)) continue;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    Glyph glyph;
    if (!CopyCoverage(impl_->library, slot->bitmap, glyph.bitmap)) continue;
    glyph.width = slot->bitmap.width;
    glyph.height = slot->bitmap.rows;
    glyph.advance = Pixels(slot->advance.x);
    glyph.bearingX = Pixels(slot->metrics.horiBearingX);
    glyph.bearingTop = Pixels(slot->metrics.horiBearingY);
    return glyph;
  }
  return std::nullopt;
}

size_t Font::FaceCount() const { return impl_->faces.size(); }

uint32_t Font::GlyphIndex(size_t face, uint32_t codePoint) const {
  if (face >= impl_->faces.size()) return 0;
  return FT_Get_Char_Index(impl_->faces[face].face, codePoint);
}

int32_t Font::Kerning(size_t face, uint32_t leftGlyph, uint32_t rightGlyph) const {
  if (face >= impl_->faces.size() || !impl_->faces[face].hasKerning) return 0;
  FT_Vector delta{};
  if (FT_Get_Kerning(impl_->faces[face].face, leftGlyph, rightGlyph, FT_KERNING_DEFAULT, &delta) != 0) return 0;
  return Pixels(delta.x);
}

}  // namespace vorn
