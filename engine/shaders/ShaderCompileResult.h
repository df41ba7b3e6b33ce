// The outcome of compiling one GLSL module: SPIR-V words, or glslang's logs of what went wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

struct ShaderCompileResult {
  // Empty on any failure.
  std::vector<uint32_t> code;
  // Filled when parsing failed.
  std::string compileInfoLog;
  std::string compileDebugLog;
  // Filled when linking failed.
  std::string linkInfoLog;
  std::string linkDebugLog;
};

}  // namespace vorn
