// Handle kinds of outputs and output types: the manager's table handles.
#pragma once

#include "vulkan/handles/TypedHandle.h"

namespace vorn {

struct GfxOutputTag;
struct GfxOutputTypeTag;

using GfxOutputHandle = TypedHandle<GfxOutputTag>;
using GfxOutputTypeHandle = TypedHandle<GfxOutputTypeTag>;

}  // namespace vorn
