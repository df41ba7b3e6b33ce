// The outputs registered for this frame: identifier, size and the graph image to render into.
#pragma once

#include <array>
#include <cstdint>

#include "graph/FrameGraphImage.h"

namespace vorn {

// Slot index and generation of the output's handle: the 16 bytes that name an output.
struct OutputIdentifier {
  uint64_t index = 0;
  uint64_t generation = 0;
  bool operator==(const OutputIdentifier&) const = default;
};

// Plain bytes, so the blackboard can copy it.
struct OutputSetup {
  static constexpr uint64_t kMaxOutputs = 51;
  struct Entry {
    OutputIdentifier output;
    uint32_t width = 0;
    uint32_t height = 0;
    FrameGraphImage image;
  };

  uint64_t count = 0;
  std::array<Entry, kMaxOutputs> entries{};

  // False, after an error line, when all entries are taken; the output is then not drawn this frame.
  bool Add(const OutputIdentifier& output, uint32_t width, uint32_t height, FrameGraphImage image);
  // Null when the output is not registered.
  const Entry* Find(const OutputIdentifier& output) const;
};

}  // namespace vorn
