// What a shader bin returns for a module: its stage, GLSL text and when the text last changed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/DateTime.h"

namespace vorn {

struct ShaderModuleSource {
  std::string name;
  // Vulkan stage bit (ShaderStage).
  uint32_t stage = 0;
  std::string source;
  // All zero for embedded modules.
  DateTime modified;
};

}  // namespace vorn
