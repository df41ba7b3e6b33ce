// Handle kinds for the handle tests: the templates know no kinds, so the tests bring their own.
#pragma once

#include <cstdint>

#include "vulkan/handles/ExtendedHandle.h"
#include "vulkan/handles/TypedHandle.h"

namespace vorn::test {

struct ImageKind;
struct VertexKind;
struct StagingKind;
struct SoftKind;

struct MappedRange {
  uint64_t size = 0;
  void* mapped = nullptr;
};

using ImageHandle = TypedHandle<ImageKind>;
using VertexHandle = TypedHandle<VertexKind>;
using StagingHandle = ExtendedHandle<StagingKind, MappedRange>;
using SoftHandle = ExtendedHandle<SoftKind, MappedRange>;

}  // namespace vorn::test
