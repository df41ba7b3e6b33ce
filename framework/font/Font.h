// A font opened with FreeType at one pixel size: metrics, glyph rendering and kerning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/font/Glyph.h"

namespace vorn {

class Font {
 public:
  // Face 0 of the file at a pixel size (each dimension clamped to 1 … 65,535); null on failure.
  static std::unique_ptr<Font> OpenFile(const std::string& path, int32_t size);
  // Copies the block first, so the caller may free it afterwards; null on failure.
  static std::unique_ptr<Font> OpenMemory(const void* data, uint64_t bytes, int32_t size);

  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  int32_t Size() const { return size_; }
  // The largest of each value over the faces, in whole pixels (rounded towards minus infinity).
  FontMetrics GetMetrics() const;
  // 8-bit anti-aliased coverage from the first face that can render the code point; atlas coordinates 0.
  std::optional<Glyph> RenderGlyph(uint32_t codePoint);
  bool HasKerning() const { return hasKerning_; }

  size_t FaceCount() const;
  // 0 when the face has no glyph for the code point.
  uint32_t GlyphIndex(size_t face, uint32_t codePoint) const;
  // Horizontal kerning between two glyph indices in whole pixels; 0 without kerning.
  int32_t Kerning(size_t face, uint32_t leftGlyph, uint32_t rightGlyph) const;

  struct Impl;

 private:
  explicit Font(int32_t size);

  int32_t size_;
  bool hasKerning_ = false;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn
