// The glyphs of one font at one size, rasterised once each and kept together on one atlas page.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "vulkan/handles/DirtyFlaggable.h"
#include "vulkan/handles/Handle.h"
#include "framework/font/AtlasPacker.h"
#include "framework/font/AtlasPageSink.h"
#include "framework/font/Font.h"
#include "framework/font/Glyph.h"

namespace vorn {

// Render thread only: nothing here is locked.
class GlyphAtlas {
 public:
  // The page as its sink made it (EngineAtlasPageSink::PageImage gives it its kind back).
  using AtlasImage = DirtyFlaggable<Handle, 0>;

  static constexpr uint32_t kLineFeed = 10;
  static constexpr uint32_t kTab = 9;
  static constexpr uint32_t kSpace = 32;
  static constexpr uint32_t kReplacement = 0xFFFD;

  // Adds the empty line feed, the tab (four spaces wide) and U+FFFD (an outlined box when the font lacks it).
  GlyphAtlas(Font& font, AtlasPageSink& sink);
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  // True when the glyph is (now) in the atlas; a new glyph marks the page dirty.
  bool EnsureGlyph(uint32_t codePoint);
  // Rebuilds a dirty page first, so the coordinates are current; null when the glyph is not in the atlas.
  const Glyph* FindGlyph(uint32_t codePoint);
  // Packs every glyph onto a new page and uploads it; on failure the old page and coordinates stay and
  // the page is left dirty, so the next lookup tries again.
  bool RebuildAtlas();

  AtlasImage& Image() { return image_; }
  const AtlasImage& Image() const { return image_; }
  // The page size of the last successful rebuild.
  AtlasSize PageSize() const { return pageSize_; }
  size_t GlyphCount() const { return glyphs_.size(); }
  Font& GetFont() { return font_; }

 private:
  void InsertReplacementBox();
  // The page and coordinates anew; false, with nothing changed, when it cannot be packed or uploaded.
  bool BuildPage();

  Font& font_;
  AtlasPageSink& sink_;
  std::unordered_map<uint32_t, Glyph> glyphs_;
  AtlasImage image_;
  AtlasSize pageSize_;
};

}  // namespace vorn
