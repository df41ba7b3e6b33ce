// Where an upload reads from: a staging buffer's handle and a byte offset into it.
#pragma once

#include <cstdint>

#include "engine/managers/EngineHandles.h"

namespace vorn {

struct StagingRegion {
  StagingHandle staging;
  uint64_t offset = 0;

  // The bytes from the offset to the end of what the staging buffer was asked for; 0 past the end.
  uint64_t Size() const { return offset < staging.extra.size ? staging.extra.size - offset : 0; }
};

}  // namespace vorn
