// The engine's handle kinds.
#pragma once

#include <cstdint>

#include "engine/handles/DirtyFlaggable.h"
#include "engine/handles/ExtendedHandle.h"
#include "engine/handles/TransferHandle.h"
#include "engine/handles/TypedHandle.h"

namespace vorn {

struct ImageTag;
struct VertexTag;
struct IndexTag;
struct UniformTag;
struct StorageTag;
struct StagingTag;
struct SoftTag;
struct ModuleTag;
struct ProgramTag;
struct FenceTag;
struct SemaphoreTag;
struct FontTag;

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
using ModuleHandle = TypedHandle<ModuleTag>;
using ProgramHandle = TypedHandle<ProgramTag>;
using FenceHandle = TypedHandle<FenceTag>;
using SemaphoreHandle = TypedHandle<SemaphoreTag>;
// The font registry names its key (source and pixel size): using FontHandle = FontHandleOf<ItsKey>.
template <typename FontKey>
using FontHandleOf = ExtendedHandle<FontTag, FontKey>;

}  // namespace vorn
