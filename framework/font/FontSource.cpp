// Font sources and the registry key's equality and hash.
#include "framework/font/FontSource.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "framework/font/EmbeddedFont.h"

namespace vorn {

FontSource FontSource::FromPath(std::string path) {
  FontSource source;
  source.kind = Kind::Path;
  source.path = std::move(path);
  return source;
}

FontSource FontSource::FromMemory(const void* data, uint64_t size) {
  FontSource source;
  source.kind = Kind::Memory;
  source.data = static_cast<const uint8_t*>(data);
  source.size = size;
  return source;
}

// Memory sources compare by address and size, so repeated Default() calls give equal keys, and
// share one loaded font per size, as long as the embedded block keeps its address.
FontSource FontSource::Default() {
  std::span<const uint8_t> bytes = EmbeddedDefaultFont();
  return FromMemory(bytes.data(), bytes.size());
}

bool FontSource::operator==(const FontSource& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    // Two sources of kind None are equal whatever their other fields hold.
    case Kind::None: return true;
    // FreeType sees the path as a C string, so text after a zero byte does not make another font.
    case Kind::Path: return std::strcmp(path.c_str(), other.path.c_str()) == 0;
    // Compared by identity, not content: the same bytes at two addresses count as two fonts.
    case Kind::Memory: return data == other.data && size == other.size;
  }
  return false;
}

}  // namespace vorn

size_t std::hash<vorn::FontKey>::operator()(const vorn::FontKey& key) const noexcept {
  using Kind = vorn::FontSource::Kind;
  // The kind goes through int64 first, so None (-1) becomes all ones rather than 0xFFFFFFFF.
  uint64_t h = vorn::HashFnv1a64(static_cast<uint64_t>(static_cast<int64_t>(key.source.kind)));
  // Each value is hashed, then folded in with a constant and shifted copies of h, so the order of
  // the fields changes the result.
  auto mix = [&h](uint64_t value) { h ^= vorn::HashFnv1a64(value) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  if (key.source.kind == Kind::Path)
    mix(std::hash<std::string_view>{}(std::string_view(key.source.path.c_str())));
  else if (key.source.kind == Kind::Memory) {
    mix(reinterpret_cast<uintptr_t>(key.source.data));
    mix(key.source.size);
  }
  // Through uint32, so a negative size such as -1 gives 0xFFFFFFFF instead of sign-extending.
  mix(static_cast<uint64_t>(static_cast<uint32_t>(key.size)));
  return static_cast<size_t>(h);
}
