// The frame-local name of an image: slot and generation in one frame graph's image table.
#pragma once

#include <cstdint>

namespace vorn {

// Generation 0 never names an image, so {0, 0} is the null handle. Valid only until the graph's Reset.
struct FrameGraphImage {
  uint64_t index = 0;
  uint64_t generation = 0;

  bool IsNull() const { return generation == 0; }
  bool operator==(const FrameGraphImage&) const = default;
};

}  // namespace vorn
