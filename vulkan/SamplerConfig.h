// How a sampler filters and addresses: six bytes, also the key under which samplers are shared.
#pragma once

#include <cstdint>
#include <string>

namespace vorn {

struct SamplerConfig {
  enum Filter : uint8_t { Nearest = 0, Linear = 1 };
  enum AddressMode : uint8_t { ClampToEdge = 0, Repeat = 1, RepeatMirrored = 2 };

  Filter minFilter = Linear;
  Filter magFilter = Linear;
  Filter mipmapMode = Nearest;
  AddressMode addressU = ClampToEdge;
  AddressMode addressV = ClampToEdge;
  AddressMode addressW = ClampToEdge;

  // "Linear, Linear, Nearest, ClampToEdge, ClampToEdge, ClampToEdge, 0"
  std::string Text() const;
  bool operator==(const SamplerConfig&) const = default;
};

static_assert(sizeof(SamplerConfig) == 6, "the sampler configuration is a six-byte key");

}  // namespace vorn
