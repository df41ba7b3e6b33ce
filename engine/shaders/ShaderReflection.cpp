// SPIRV-Cross reflection. It reports errors by throwing: every call into it stays inside the try.
#include "engine/shaders/ShaderReflection.h"

#include <spirv_cross/spirv_cross.hpp>

#include <exception>

#include "platform/Log.h"

namespace vorn {

namespace {

// Every reflected push-constant range carries this one flag value, so ranges of different modules
// compare equal in MergeRanges and are joined.
constexpr vk::ShaderStageFlags kAllStages = vk::ShaderStageFlags(0x7FFFFFFFu);

// Any execution model other than these six gives no stage, which makes ReflectWith throw.
std::optional<vk::ShaderStageFlagBits> Stage(spv::ExecutionModel model) {
  switch (model) {
    case spv::ExecutionModelVertex: return vk::ShaderStageFlagBits::eVertex;
    case spv::ExecutionModelTessellationControl: return vk::ShaderStageFlagBits::eTessellationControl;
    case spv::ExecutionModelTessellationEvaluation: return vk::ShaderStageFlagBits::eTessellationEvaluation;
    case spv::ExecutionModelGeometry: return vk::ShaderStageFlagBits::eGeometry;
    case spv::ExecutionModelFragment: return vk::ShaderStageFlagBits::eFragment;
    case spv::ExecutionModelGLCompute: return vk::ShaderStageFlagBits::eCompute;
    default: return std::nullopt;
  }
}

// Only single-column, non-array, 32-bit scalars and vectors map to a format. A vec3 is Float with
// vecsize 3 and picks eR32G32B32Sfloat, while a mat4 (four columns) or a double (width 64) gives
// eUndefined.
vk::Format VertexFormat(const spirv_cross::SPIRType& type) {
  using B = spirv_cross::SPIRType::BaseType;
  if (type.columns != 1 || !type.array.empty() || type.width != 32) return vk::Format::eUndefined;
  static constexpr vk::Format kFloat[] = {vk::Format::eR32Sfloat, vk::Format::eR32G32Sfloat,
                                          vk::Format::eR32G32B32Sfloat, vk::Format::eR32G32B32A32Sfloat};
  static constexpr vk::Format kInt[] = {vk::Format::eR32Sint, vk::Format::eR32G32Sint, vk::Format::eR32G32B32Sint,
                                        vk::Format::eR32G32B32A32Sint};
  static constexpr vk::Format kUint[] = {vk::Format::eR32Uint, vk::Format::eR32G32Uint, vk::Format::eR32G32B32Uint,
                                         vk::Format::eR32G32B32A32Uint};
  // Keeps the table index from vecsize minus 1 within the four entries.
  if (type.vecsize < 1 || type.vecsize > 4) return vk::Format::eUndefined;
  switch (type.basetype) {
    case B::Float: return kFloat[type.vecsize - 1];
    case B::Int: return kInt[type.vecsize - 1];
    case B::UInt: return kUint[type.vecsize - 1];
    default: return vk::Format::eUndefined;
  }
}

// Appends one binding per resource, with the descriptor type the caller names for the whole list.
void AddResources(const spirv_cross::Compiler& compiler,
                  const spirv_cross::SmallVector<spirv_cross::Resource>& resources, vk::DescriptorType type,
                  std::vector<ShaderResourceBinding>& out) {
  for (const spirv_cross::Resource& resource : resources) {
    ShaderResourceBinding binding;
    binding.set = compiler.get_decoration(resource.id, spv::DecorationDescriptorSet);
    binding.binding = compiler.get_decoration(resource.id, spv::DecorationBinding);
    binding.type = type;
    const spirv_cross::SPIRType& resourceType = compiler.get_type(resource.type_id);
    // Only the first array dimension is taken as the descriptor count.
    binding.count = resourceType.array.empty() ? 1 : resourceType.array[0];
    out.push_back(binding);
  }
}

ShaderReflection ReflectWith(const spirv_cross::Compiler& compiler) {
  ShaderReflection reflection;
  const std::optional<vk::ShaderStageFlagBits> stage = Stage(compiler.get_execution_model());
  // Thrown as a SPIRV-Cross error, so it is caught in Reflect and logged like any other reflection
  // failure.
  if (!stage) throw spirv_cross::CompilerError("the entry point's execution model is not a shader stage");
  reflection.stage = *stage;
  const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
  AddResources(compiler, resources.uniform_buffers, vk::DescriptorType::eUniformBuffer, reflection.resources);
  AddResources(compiler, resources.storage_buffers, vk::DescriptorType::eStorageBuffer, reflection.resources);
  // Only these three resource lists are read; other kinds of resource give no binding.
  AddResources(compiler, resources.sampled_images, vk::DescriptorType::eCombinedImageSampler, reflection.resources);
  for (const spirv_cross::Resource& block : resources.push_constant_buffers) {
    const spirv_cross::SPIRType& type = compiler.get_type(block.base_type_id);
    // With several push-constant blocks, the largest declared size is kept.
    reflection.pushConstantBlockSize =
        std::max(reflection.pushConstantBlockSize, static_cast<uint32_t>(compiler.get_declared_struct_size(type)));
    // Only the byte spans the shader reads become ranges: a 64-byte block whose code reads only
    // its second vec4 gives a range at offset 16 of size 16.
    for (const spirv_cross::BufferRange& range : compiler.get_active_buffer_ranges(block.id)) {
      reflection.pushConstantRanges.emplace_back(kAllStages, static_cast<uint32_t>(range.offset),
                                                 static_cast<uint32_t>(range.range));
    }
  }
  // Stage inputs are listed only for vertex modules; other stages' inputs come from earlier
  // stages, not vertex buffers.
  if (reflection.stage == vk::ShaderStageFlagBits::eVertex) {
    for (const spirv_cross::Resource& input : resources.stage_inputs) {
      ShaderVertexInput vertexInput;
      vertexInput.name = input.name;
      vertexInput.location = compiler.get_decoration(input.id, spv::DecorationLocation);
      vertexInput.format = VertexFormat(compiler.get_type(input.type_id));
      reflection.vertexInputs.push_back(std::move(vertexInput));
    }
  }
  return reflection;
}

}  // namespace

// Building the compiler parses the words and throws on malformed SPIR-V, so both it and the
// reflection stay inside the try.
std::optional<ShaderReflection> ShaderReflection::Reflect(const std::vector<uint32_t>& words) {
  try {
    const spirv_cross::Compiler compiler(words);
    return ReflectWith(compiler);
  } catch (const std::exception& error) {
    VORN_ERROR("Failed reflecting shader module: " << error.what());
    return std::nullopt;
  }
}

}  // namespace vorn
