// glslang front end for the test shaders.
#include "tests/support/TestShaders.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <iostream>
#include <mutex>

namespace vorn::TestShaders {

namespace {
// Compiles GLSL to SPIR-V words with glslang for use under Vulkan. Language maps a Vulkan stage to
// glslang's, and any stage other than vertex, fragment and compute maps to vertex. Compile parses
// the source, links a one-shader program and converts its intermediate form, and the two fixed
// shaders go through Compile. A parse or link failure leaves an empty vector and writes the log to
// standard error.
EShLanguage Language(vk::ShaderStageFlagBits stage) {
  switch (stage) {
    case vk::ShaderStageFlagBits::eVertex: return EShLangVertex;
    case vk::ShaderStageFlagBits::eFragment: return EShLangFragment;
    case vk::ShaderStageFlagBits::eCompute: return EShLangCompute;
    default: return EShLangVertex;
  }
}
}  // namespace

std::vector<uint32_t> Compile(vk::ShaderStageFlagBits stage, const std::string& source) {
  static std::once_flag initialised;
  // glslang needs its process initialisation before any shader is made; call_once runs it once
  // even when tests compile from several threads.
  std::call_once(initialised, [] { glslang::InitializeProcess(); });
  const EShLanguage language = Language(stage);
  glslang::TShader shader(language);
  const char* text = source.c_str();
  shader.setStrings(&text, 1);
  // Input is Vulkan-flavoured GLSL (client input version 100), compiled for Vulkan 1.1 and emitted
  // as SPIR-V 1.3, the highest SPIR-V version Vulkan 1.1 accepts.
  shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
  const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);
  // 450 is the default version used when the source has no #version line; both shaders here
  // declare 450 themselves.
  if (!shader.parse(GetDefaultResources(), 450, false, messages)) {
    std::cerr << shader.getInfoLog() << shader.getInfoDebugLog();
    return {};
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    std::cerr << program.getInfoLog();
    return {};
  }
  std::vector<uint32_t> words;
  // Conversion takes the linked intermediate of the single stage that was added.
  glslang::GlslangToSpv(*program.getIntermediate(language), words);
  return words;
}

std::vector<uint32_t> FullScreenVertex() {
  // Drawn with three vertices and no vertex buffer: indices 0, 1, 2 give corners (0,0), (2,0),
  // (0,2), which map to clip positions (-1,-1), (3,-1), (-1,3), one triangle covering the whole
  // viewport.
  return Compile(vk::ShaderStageFlagBits::eVertex, R"(#version 450
void main() {
  vec2 corner = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
})");
}

// Writes the single constant (0.25, 0.5, 0.75, 1.0) to location 0, so a test can compare every
// pixel of the target with one expected colour.
std::vector<uint32_t> ConstantFragment() {
  return Compile(vk::ShaderStageFlagBits::eFragment, R"(#version 450
layout(location = 0) out vec4 colour;
void main() { colour = vec4(0.25, 0.5, 0.75, 1.0); })");
}

}  // namespace vorn::TestShaders
