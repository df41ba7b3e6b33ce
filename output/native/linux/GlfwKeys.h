// GLFW key numbers to the virtual-key codes the engine's key messages carry.
#pragma once

#include <cstdint>

namespace vorn {

// 0 for keys without a virtual-key code.
int64_t VirtualKeyFromGlfw(int key);

}  // namespace vorn
