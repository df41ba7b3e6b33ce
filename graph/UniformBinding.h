// What a pass binds for one draw: uniform sets of eight bindings each, and vertex buffer lists.
#pragma once

#include <array>
#include <cstdint>

#include "engine/managers/EngineHandles.h"
#include "engine/shaders/ShaderHandles.h"
#include "vulkan/SamplerConfig.h"

namespace vorn {

struct UniformBinding {
  enum Kind : uint8_t { Empty = 0, Image = 1, Uniform = 2, StreamedUniform = 3, Storage = 4, StreamedStorage = 5 };
  Kind kind = Empty;
  ImageHandle image;
  UniformHandle uniform;
  StorageHandle storage;
  SoftHandle stream;
  SamplerConfig sampler{};
  // Streamed kinds: the range within the streaming buffer.
  uint64_t offset = 0;
  uint64_t range = 0;
};

struct UniformSetDescription {
  static constexpr size_t kSets = 2;
  static constexpr size_t kBindings = 8;
  std::array<std::array<UniformBinding, kBindings>, kSets> sets{};
};

struct VertexBufferBinding {
  enum Kind : uint8_t { Hardware = 0, Streaming = 1 };
  Kind kind = Hardware;
  VertexHandle vertex;
  SoftHandle stream;
  // Streaming: the allocation's own offset inside its buffer.
  uint64_t streamOffset = 0;
  uint64_t offset = 0;
};

}  // namespace vorn
