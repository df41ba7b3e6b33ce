// Fonts at pixel sizes with their glyph atlases, loaded once per (source, size) and reached by FontHandle.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vulkan/handles/HandleTable.h"
#include "framework/font/AtlasPageSink.h"
#include "framework/font/Font.h"
#include "framework/font/FontSource.h"
#include "framework/font/GlyphAtlas.h"
#include "framework/font/SystemFonts.h"
#include "threading/RecursiveLock.h"

namespace vorn {

struct FontEntry {
  std::unique_ptr<Font> font;
  std::unique_ptr<GlyphAtlas> atlas;
};

class FontRegistry {
 public:
  // Enumerates the system's font folders while it is made (main thread, before rendering starts).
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

  const std::vector<SystemFontFace>& SystemFaces() const { return systemFaces_; }
  AtlasPageSink& Sink() { return sink_; }

 private:
  AtlasPageSink& sink_;
  std::vector<SystemFontFace> systemFaces_;
  // Held only around table calls, never while loading.
  std::mutex tableLock_;
  HandleTable<FontEntry, FontHandle> fonts_;
  RecursiveLock lock_;
  std::unordered_map<FontKey, FontHandle> cache_;
};

}  // namespace vorn
