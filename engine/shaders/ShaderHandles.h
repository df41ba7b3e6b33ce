// Handle kinds of the shader manager: compiled modules and linked programs.
#pragma once

#include "vulkan/handles/TypedHandle.h"

namespace vorn {

struct ModuleTag;
struct ProgramTag;

using ModuleHandle = TypedHandle<ModuleTag>;
using ProgramHandle = TypedHandle<ProgramTag>;

}  // namespace vorn
