// Shader stage bits (Vulkan's values) and the stage a module file's extension names.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorn::ShaderStage {

constexpr uint32_t kVertex = 1;
constexpr uint32_t kTessellationControl = 2;
constexpr uint32_t kTessellationEvaluation = 4;
constexpr uint32_t kGeometry = 8;
constexpr uint32_t kFragment = 16;
constexpr uint32_t kCompute = 32;

// "vert", "tesc", "tese", "frag", "comp" (compared lower-cased); 0 for any other or no extension.
uint32_t FromFileName(std::string_view name);

}  // namespace vorn::ShaderStage
