// One vertex buffer binding as the pipeline sees it: stride, rate and the attributes it feeds.
#pragma once

#include <cstdint>
#include <vector>

#include "vulkan/VertexAttributeType.h"

namespace vorn {

struct VertexAttribute {
  uint32_t location = 0;
  VertexAttributeType type = VertexAttributeType::Float32x4;
  uint32_t size = 0;  // bytes
};

struct VertexStream {
  bool perInstance = false;
  uint32_t vertexSize = 0;  // the stride; 0 makes the stream be skipped
  std::vector<VertexAttribute> attributes;
};

}  // namespace vorn
