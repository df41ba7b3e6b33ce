// GLSL compiled to SPIR-V at test time, for tests and benchmarks that need real pipelines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vulkan/VulkanHpp.h"

namespace vorn::TestShaders {

// Empty (with the compiler's log on standard error) when the source does not compile.
std::vector<uint32_t> Compile(vk::ShaderStageFlagBits stage, const std::string& source);

// A full-screen triangle and a fragment shader writing a constant colour.
std::vector<uint32_t> FullScreenVertex();
std::vector<uint32_t> ConstantFragment();

}  // namespace vorn::TestShaders
