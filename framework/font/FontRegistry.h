// Fonts at pixel sizes with their glyph atlases, loaded once per (source, size) and reached by FontHandle.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/font/AtlasPageSink.h"
#include "framework/font/Font.h"
#include "framework/font/FontSource.h"
#include "framework/font/GlyphAtlas.h"
#include "framework/font/SystemFonts.h"
#include "threading/RecursiveLock.h"
#include "vulkan/handles/HandleTable.h"

namespace vorn {

struct FontEntry {
  std::unique_ptr<Font> font;
  std::unique_ptr<GlyphAtlas> atlas;
};

class FontRegistry {
 public:
  // Over the system's font folders, enumerated only when first asked for (a run that draws no text never
  // opens them).
  explicit FontRegistry(AtlasPageSink& sink);
  // The same with the font folders given.
  FontRegistry(AtlasPageSink& sink, const std::vector<std::string>& fontDirectories);
  ~FontRegistry();
  FontRegistry(const FontRegistry&) = delete;
  FontRegistry& operator=(const FontRegistry&) = delete;

  // Any thread. The handle already issued for (source, size), else loads the font outside the locks;
  // invalid when it cannot be opened or sized (nothing is cached then).
  FontHandle LoadFont(const FontSource& source, int32_t size);
  // Any thread; null when the handle does not resolve. The atlas itself belongs to the render thread.
  FontEntry* FindFont(const FontHandle& handle);

  // Any thread; the first call enumerates the folders.
  const std::vector<SystemFontFace>& SystemFaces() const;
  AtlasPageSink& Sink() { return sink_; }

 private:
  AtlasPageSink& sink_;
  std::vector<std::string> fontDirectories_;
  mutable std::once_flag enumerated_;
  mutable std::vector<SystemFontFace> systemFaces_;
  // Held only around table calls, never while loading.
  std::mutex tableLock_;
  HandleTable<FontEntry, FontHandle> fonts_;
  RecursiveLock lock_;
  std::unordered_map<FontKey, FontHandle> cache_;
};

}  // namespace vorn
