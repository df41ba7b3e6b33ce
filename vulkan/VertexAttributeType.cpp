// The format table of the vertex attribute types.
#include "vulkan/VertexAttributeType.h"

namespace vorn {

const std::array<vk::Format, kVertexAttributeTypeCount>& VertexAttributeFormats() {
  using F = vk::Format;
  // Entries must follow the enumerator order of VertexAttributeType, because VertexAttributeFormat
  // indexes by the enumerator's value. For example, Float32x3 has value 22 and reads
  // eR32G32B32Sfloat. The function-local static is built once, on the first call.
  static const std::array<vk::Format, kVertexAttributeTypeCount> formats = {
      F::eR8Sint,           F::eR8G8Sint,     F::eR8G8B8A8Sint,    F::eR8Uint,
      F::eR8G8Uint,         F::eR8G8B8A8Uint, F::eR16Sint,         F::eR16G16Sint,
      F::eR16G16B16A16Sint, F::eR16Uint,      F::eR16G16Uint,      F::eR16G16B16A16Uint,
      F::eR32Sint,          F::eR32G32Sint,   F::eR32G32B32Sint,   F::eR32G32B32A32Sint,
      F::eR32Uint,          F::eR32G32Uint,   F::eR32G32B32Uint,   F::eR32G32B32A32Uint,
      F::eR32Sfloat,        F::eR32G32Sfloat, F::eR32G32B32Sfloat, F::eR32G32B32A32Sfloat,
  };
  return formats;
}

vk::Format VertexAttributeFormat(VertexAttributeType type) {
  // There is no range check, so `type` must be one of the 24 enumerators.
  return VertexAttributeFormats()[static_cast<size_t>(type)];
}

}  // namespace vorn
