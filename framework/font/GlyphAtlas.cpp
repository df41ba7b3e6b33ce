// Glyph atlas: rasterise on first use, pack the whole set anew and upload it when glyphs were added.
#include "framework/font/GlyphAtlas.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Log.h"

namespace vorn {

GlyphAtlas::GlyphAtlas(Font& font, AtlasPageSink& sink) : font_(font), sink_(sink) {
  glyphs_.max_load_factor(1.0f);
  glyphs_.rehash(8);
  glyphs_.emplace(kLineFeed, Glyph{});
  if (std::optional<Glyph> space = font_.RenderGlyph(kSpace)) {
    Glyph tab;
    tab.advance = 4 * space->advance;
    glyphs_.emplace(kTab, std::move(tab));
  }
  if (!EnsureGlyph(kReplacement)) InsertReplacementBox();
}

void GlyphAtlas::InsertReplacementBox() {
  FontMetrics metrics = font_.GetMetrics();
  int32_t b = std::max(metrics.ascender + metrics.descender, 0);
  Glyph box;
  box.width = static_cast<uint32_t>(b / 2);
  box.height = static_cast<uint32_t>(b);
  box.bitmap.assign(static_cast<size_t>(box.width) * box.height, 0);
  // A one-pixel outline one pixel inside the border; boxes under 3 × 3 have no inside to draw on.
  if (box.width >= 3 && box.height >= 3) {
    const uint32_t right = box.width - 2;
    const uint32_t bottom = box.height - 2;
    for (uint32_t y = 1; y <= bottom; ++y) {
      for (uint32_t x = 1; x <= right; ++x) {
        if (y == 1 || y == bottom || x == 1 || x == right) box.bitmap[static_cast<size_t>(y) * box.width + x] = 255;
      }
    }
  }
  box.advance = static_cast<int32_t>(box.width);
  box.bearingX = 0;
  box.bearingTop = metrics.ascender;
  glyphs_.insert_or_assign(kReplacement, std::move(box));
  image_.MarkDirty();
}

bool GlyphAtlas::EnsureGlyph(uint32_t codePoint) {
  if (glyphs_.contains(codePoint)) return true;
  std::optional<Glyph> glyph = font_.RenderGlyph(codePoint);
  if (!glyph) return false;
  glyphs_.emplace(codePoint, std::move(*glyph));
  image_.MarkDirty();
  return true;
}

const Glyph* GlyphAtlas::FindGlyph(uint32_t codePoint) {
  // A failed rebuild marks the page dirty again, so the next lookup retries it.
  if (image_.IsDirty()) {
    image_.ClearDirty();
    RebuildAtlas();
  }
  auto it = glyphs_.find(codePoint);
  return it == glyphs_.end() ? nullptr : &it->second;
}

bool GlyphAtlas::RebuildAtlas() {
  // Callers clear the mark before rebuilding; a failure sets it again, so glyphs added since the last
  // page are retried rather than drawn from texel (0, 0) until some other glyph comes along.
  if (!BuildPage()) {
    image_.MarkDirty();
    return false;
  }
  image_.ClearDirty();
  return true;
}

bool GlyphAtlas::BuildPage() {
  std::vector<Glyph*> glyphs;
  std::vector<AtlasSize> sizes;
  glyphs.reserve(glyphs_.size());
  sizes.reserve(glyphs_.size());
  for (auto& [codePoint, glyph] : glyphs_) {
    glyphs.push_back(&glyph);
    sizes.push_back({glyph.width, glyph.height});
  }
  std::optional<AtlasLayout> layout = AtlasPacker::Layout(sizes);
  if (!layout) {
    VORN_ERROR("Glyph atlas rebuild failed, the glyphs do not fit a " << AtlasPacker::kMaxSide << " x "
                                                                      << AtlasPacker::kMaxSide << " page.");
    return false;
  }
  const uint32_t W = layout->page.width;
  const uint32_t H = layout->page.height;
  std::span<uint8_t> staging = sink_.AcquireStaging(static_cast<uint64_t>(W) * H);
  if (staging.data() == nullptr || staging.size() < static_cast<uint64_t>(W) * H) return false;
  // Staging memory is reused: clear it so filtering at a glyph's edge never picks up old pixels.
  std::memset(staging.data(), 0, static_cast<size_t>(W) * H);

  // Coordinates are kept aside until the upload succeeds, so a failure leaves the old ones in place.
  const float invW = 1.0f / static_cast<float>(W);
  const float invH = 1.0f / static_cast<float>(H);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& glyph = *glyphs[i];
    const AtlasRect& r = layout->places[i];
    for (uint32_t row = 0; row < glyph.height; ++row) {
      std::memcpy(staging.data() + static_cast<size_t>(r.y0 + row) * W + r.x0,
                  glyph.bitmap.data() + static_cast<size_t>(row) * glyph.width, glyph.width);
    }
  }
  Handle image = sink_.UploadPage(W, H);
  if (!image.IsValid()) return false;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    Glyph& glyph = *glyphs[i];
    const AtlasRect& r = layout->places[i];
    glyph.uMin = static_cast<float>(r.x0) * invW;
    glyph.vMin = static_cast<float>(r.y0) * invH;
    glyph.uMax = static_cast<float>(r.x1) * invW;
    glyph.vMax = static_cast<float>(r.y1) * invH;
  }
  image_.value = std::move(image);
  pageSize_ = layout->page;
  return true;
}

}  // namespace vorn
