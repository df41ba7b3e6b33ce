// The engine's 24 vertex attribute types and the Vulkan format each one reads.
#pragma once

#include <array>
#include <cstdint>

#include "vulkan/VulkanHpp.h"

namespace vorn {

enum class VertexAttributeType : uint8_t {
  Int8x1,
  Int8x2,
  Int8x4,
  UInt8x1,
  UInt8x2,
  UInt8x4,
  Int16x1,
  Int16x2,
  Int16x4,
  UInt16x1,
  UInt16x2,
  UInt16x4,
  Int32x1,
  Int32x2,
  Int32x3,
  Int32x4,
  UInt32x1,
  UInt32x2,
  UInt32x3,
  UInt32x4,
  Float32x1,
  Float32x2,
  Float32x3,
  Float32x4,
};

constexpr size_t kVertexAttributeTypeCount = 24;

vk::Format VertexAttributeFormat(VertexAttributeType type);
// Every attribute format, in type order.
const std::array<vk::Format, kVertexAttributeTypeCount>& VertexAttributeFormats();

}  // namespace vorn
