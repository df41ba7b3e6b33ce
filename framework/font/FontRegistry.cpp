// The font registry: a cache from (source, size) to handles over a table of fonts and their atlases.
#include "framework/font/FontRegistry.h"

#include <utility>

namespace vorn {

FontRegistry::FontRegistry(AtlasPageSink& sink) : FontRegistry(sink, SystemFonts::Directories()) {}

FontRegistry::FontRegistry(AtlasPageSink& sink, const std::vector<std::string>& fontDirectories)
    : sink_(sink), fontDirectories_(fontDirectories) {
  cache_.max_load_factor(1.0f);
  cache_.rehash(8);
}

const std::vector<SystemFontFace>& FontRegistry::SystemFaces() const {
  std::call_once(enumerated_, [this] { systemFaces_ = SystemFonts::Enumerate(fontDirectories_); });
  return systemFaces_;
}

FontRegistry::~FontRegistry() {
  {
    ScopedLock guard(lock_);
    cache_.clear();
  }
  std::lock_guard<std::mutex> guard(tableLock_);
  // Atlases refer to their fonts, so each atlas goes before its font.
  while (!fonts_.Empty()) {
    std::unique_ptr<FontEntry> entry = fonts_.EraseAt(fonts_.Size() - 1);
    entry->atlas.reset();
    entry->font.reset();
  }
}

FontHandle FontRegistry::LoadFont(const FontSource& source, int32_t size) {
  FontKey key{source, size};
  {
    ScopedLock guard(lock_);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
  }
  std::unique_ptr<Font> font;
  if (source.kind == FontSource::Kind::Path)
    font = Font::OpenFile(source.path, size);
  else if (source.kind == FontSource::Kind::Memory)
    font = Font::OpenMemory(source.data, source.size, size);
  if (!font) return FontHandle();

  auto entry = std::make_unique<FontEntry>();
  entry->atlas = std::make_unique<GlyphAtlas>(*font, sink_);
  entry->font = std::move(font);
  FontHandle handle;
  {
    std::lock_guard<std::mutex> guard(tableLock_);
    handle = fonts_.Insert(std::move(entry), key);
  }
  ScopedLock guard(lock_);
  // Another thread may have loaded the same key meanwhile; its pair stays reachable by its own handle.
  cache_.insert_or_assign(std::move(key), handle);
  return handle;
}

FontEntry* FontRegistry::FindFont(const FontHandle& handle) {
  std::lock_guard<std::mutex> guard(tableLock_);
  return fonts_.Lookup(handle);
}

}  // namespace vorn
