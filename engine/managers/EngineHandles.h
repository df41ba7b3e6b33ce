// Handle kinds of the resources the engine's managers own: images, buffers, fences and semaphores.
#pragma once

#include <cstdint>

#include "vulkan/handles/ExtendedHandle.h"
#include "vulkan/handles/TypedHandle.h"

namespace vorn {

struct ImageTag;
struct VertexTag;
struct IndexTag;
struct UniformTag;
struct StorageTag;
struct StagingTag;
struct SoftTag;
struct FenceTag;
struct SemaphoreTag;

// What staging and software buffer handles carry: the size asked for and the mapped host pointer.
struct MappedRange {
  uint64_t size = 0;
  void* mapped = nullptr;
};

using ImageHandle = TypedHandle<ImageTag>;
using VertexHandle = TypedHandle<VertexTag>;
using IndexHandle = TypedHandle<IndexTag>;
using UniformHandle = TypedHandle<UniformTag>;
using StorageHandle = TypedHandle<StorageTag>;
using StagingHandle = ExtendedHandle<StagingTag, MappedRange>;
using SoftHandle = ExtendedHandle<SoftTag, MappedRange>;
using FenceHandle = TypedHandle<FenceTag>;
using SemaphoreHandle = TypedHandle<SemaphoreTag>;

}  // namespace vorn
