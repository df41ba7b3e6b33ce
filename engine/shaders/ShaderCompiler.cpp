// glslang front end: one stage per compile, Vulkan 1.0 client, SPIR-V 1.0 target.
#include "engine/shaders/ShaderCompiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <optional>
#include <string>

#include "engine/shaders/ShaderCache.h"
#include "engine/shaders/ShaderLibrary.h"
#include "engine/shaders/ShaderModuleTable.h"
#include "engine/shaders/ShaderPreprocessor.h"
#include "engine/shaders/ShaderStage.h"
#include "platform/Log.h"
#include "vulkan/VulkanShaderModule.h"

namespace vorn {

namespace {

// glslang's process-wide state is made by the first compile (a run whose shaders all come from the cache
// never pays for it) and lives until exit; each thread's own state is made by glslang itself on first use.
struct GlslangProcess {
  GlslangProcess() { glslang::InitializeProcess(); }
  ~GlslangProcess() { glslang::FinalizeProcess(); }
};
void StartGlslang() { static const GlslangProcess process; }

// Nothing for a value that is not a single compilable stage bit.
std::optional<EShLanguage> Language(uint32_t stage) {
  switch (stage) {
    case ShaderStage::kVertex: return EShLangVertex;
    case ShaderStage::kTessellationControl: return EShLangTessControl;
    case ShaderStage::kTessellationEvaluation: return EShLangTessEvaluation;
    case ShaderStage::kGeometry: return EShLangGeometry;
    case ShaderStage::kFragment: return EShLangFragment;
    case ShaderStage::kCompute: return EShLangCompute;
    default: return std::nullopt;
  }
}

// glslang's text goes out unchanged, one level deeper than the heading before it.
void LogText(const std::string& text) {
  LogScope scope;
  VORN_ERROR(text);
}

void LogBlock(const char* first, const std::string& info, const std::string& debug, const char* last) {
  VORN_ERROR(first);
  {
    LogScope scope;
    VORN_ERROR("Info Log:");
    LogText(info);
    VORN_ERROR("Debug Log:");
    LogText(debug);
  }
  VORN_ERROR(last);
}

}  // namespace

ShaderCompileResult ShaderCompiler::Compile(uint32_t stage, const std::string& source, const ShaderLibrary& library,
                                            ShaderCache* cache) {
  const std::optional<EShLanguage> found = Language(stage);
  VORN_EXPECTS(found, "Shader stage " << stage << " is not a single compilable stage bit.");
  const EShLanguage language = *found;
  ShaderCompileResult result;
  std::string text = source;
  if (!ShaderPreprocessor::Preprocess(text, library)) return result;
  if (cache != nullptr) {
    if (std::optional<std::vector<uint32_t>> code = cache->Find(stage, text)) {
      result.code = std::move(*code);
      return result;
    }
  }
  StartGlslang();

  glslang::TShader shader(language);
  const char* strings[] = {text.c_str()};
  shader.setStrings(strings, 1);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);

  const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);
  glslang::TShader::ForbidIncluder includer;
  if (!shader.parse(GetDefaultResources(), 100, ENoProfile, false, false, messages, includer)) {
    result.compileInfoLog = shader.getInfoLog();
    result.compileDebugLog = shader.getInfoDebugLog();
    return result;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    result.linkInfoLog = program.getInfoLog();
    result.linkDebugLog = program.getInfoDebugLog();
    return result;
  }
  // Every generation option off, the optimiser included: optimising drops declared resources the code
  // does not read, and the program's set layouts must still have them for the sets passes bind.
  glslang::SpvOptions options;
  options.generateDebugInfo = false;
  options.stripDebugInfo = false;
  options.disableOptimizer = true;
  options.optimizeSize = false;
  options.disassemble = false;
  options.validate = false;
  glslang::GlslangToSpv(*program.getIntermediate(language), result.code, &options);
  if (cache != nullptr) cache->Store(stage, text, result.code);
  return result;
}

ModuleHandle ShaderCompiler::CreateModule(const VulkanDevice& device, uint32_t stage, const std::string& source,
                                          const ShaderLibrary& library, ShaderModuleTable& modules,
                                          ShaderCache* cache) {
  ShaderCompileResult result = Compile(stage, source, library, cache);
  if (result.code.empty()) {
    if (!result.compileInfoLog.empty() || !result.compileDebugLog.empty()) {
      LogBlock("Glsl shader compilation failed due to a parsing error.", result.compileInfoLog, result.compileDebugLog,
               "End compilation error logs.");
    }
    if (!result.linkInfoLog.empty() || !result.linkDebugLog.empty()) {
      LogBlock("Glsl shader linking failed.", result.linkInfoLog, result.linkDebugLog, "End link error logs.");
    }
    return ModuleHandle();
  }
  std::unique_ptr<VulkanShaderModule> module = VulkanShaderModule::Create(device, std::move(result.code));
  if (!module) return ModuleHandle();
  return modules.Insert(std::move(module));
}

}  // namespace vorn
