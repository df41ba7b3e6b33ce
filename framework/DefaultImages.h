// Six small solid-colour images every application can draw with: transparent, black, white, red,
// green and blue.
#pragma once

#include <array>
#include <cstdint>

#include "engine/managers/EngineHandles.h"

namespace vorn {

class BufferManager;
class TransferManager;

struct DefaultImages {
  enum Index : size_t { Transparent = 0, Black = 1, White = 2, Red = 3, Green = 4, Blue = 5, kCount = 6 };
  static constexpr uint32_t kSide = 64;
  static constexpr uint64_t kImageBytes = uint64_t{kSide} * kSide * 4;
  // One 32-bit pixel value each; bytes in memory are R, G, B, A, so 0xFF0000FF is red.
  static constexpr std::array<uint32_t, kCount> kPixels{0x00000000u, 0xFF000000u, 0xFFFFFFFFu,
                                                        0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};

  // Uploads all six from one staging buffer and waits for them. False when any of the first three
  // (transparent, black, white) is missing; the others may then be missing too.
  bool Create(BufferManager& buffers, TransferManager& transfers);
  void Release() { images = {}; }

  std::array<ImageHandle, kCount> images;
};

}  // namespace vorn
