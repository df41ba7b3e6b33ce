// What one module's SPIR-V declares: its stage, descriptor bindings, the push-constant bytes it reads
// and its vertex inputs. SPIRV-Cross does the reading; it stays behind this header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vulkan/VulkanHpp.h"

namespace vorn {

struct ShaderResourceBinding {
  uint32_t set = 0;
  uint32_t binding = 0;
  vk::DescriptorType type = vk::DescriptorType::eUniformBuffer;
  // First array dimension, 1 when not an array.
  uint32_t count = 1;
};

struct ShaderVertexInput {
  std::string name;
  uint32_t location = 0;
  // 32-bit components of the input's base type and width (eUndefined for types a vertex stream cannot feed).
  vk::Format format = vk::Format::eUndefined;
};

struct ShaderReflection {
  vk::ShaderStageFlagBits stage = vk::ShaderStageFlagBits::eVertex;
  // Uniform buffers, then storage buffers, then combined image samplers, each in SPIR-V order.
  std::vector<ShaderResourceBinding> resources;
  // One range per part of a push-constant block the shader actually reads, with stage flags for all stages.
  std::vector<vk::PushConstantRange> pushConstantRanges;
  // Declared size of the push-constant block, 0 without one.
  uint32_t pushConstantBlockSize = 0;
  std::vector<ShaderVertexInput> vertexInputs;

  // Null after one error line when the words are not SPIR-V that can be reflected.
  static std::optional<ShaderReflection> Reflect(const std::vector<uint32_t>& words);
};

}  // namespace vorn
