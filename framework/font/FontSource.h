// Where a font comes from (a file path or a block of memory), the registry's key and the font handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "vulkan/handles/ExtendedHandle.h"

namespace vorn {

struct FontSource {
  enum class Kind : int32_t { None = -1, Path = 0, Memory = 1 };

  Kind kind = Kind::None;
  // Path sources: UTF-8, handed to FreeType unchanged.
  std::string path;
  // Memory sources: the block is not copied here; the font copies it when it is loaded.
  uint64_t size = 0;
  const uint8_t* data = nullptr;

  static FontSource FromPath(std::string path);
  static FontSource FromMemory(const void* data, uint64_t size);
  // The embedded default font.
  static FontSource Default();

  // Same kind, and the same path text (up to its first zero byte) or the same block address and size.
  bool operator==(const FontSource& other) const;
};

struct FontKey {
  FontSource source;
  int32_t size = 0;

  bool operator==(const FontKey& other) const { return size == other.size && source == other.source; }
};

// A loaded font at one pixel size; valid when its id is not 0. Copies carry the source and the size.
struct FontTag;
using FontHandle = ExtendedHandle<FontTag, FontKey>;

}  // namespace vorn

template <>
struct std::hash<vorn::FontKey> {
  size_t operator()(const vorn::FontKey& key) const noexcept;
};
