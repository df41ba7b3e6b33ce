// Compiling and reflecting a typical textured vertex/fragment pair, as a shader load or reload does.
#include <benchmark/benchmark.h>

#include "engine/shaders/ShaderBinEmbeddedVkTools.h"
#include "engine/shaders/ShaderCompiler.h"
#include "engine/shaders/ShaderLibrary.h"
#include "engine/shaders/ShaderReflection.h"

namespace vorn {
namespace {

// Times the full path for both stages, compiling each module and then reflecting its words; the
// one ShaderLibrary is reused across iterations.
void CompileAndReflectTextPair(benchmark::State& state) {
  ShaderBinEmbeddedVkTools tools;
  const ShaderModuleSource vertex = *tools.LoadModule("VORN_VS_TEXT");
  const ShaderModuleSource fragment = *tools.LoadModule("VORN_FS_TEXT");
  ShaderLibrary library;
  for (auto _ : state) {
    for (const ShaderModuleSource* module : {&vertex, &fragment}) {
      const ShaderCompileResult result = ShaderCompiler::Compile(module->stage, module->source, library);
      // Empty SPIR-V counts as a failed compile and ends the whole benchmark, not just this
      // iteration.
      if (result.code.empty()) {
        state.SkipWithError("compilation failed");
        return;
      }
      std::optional<ShaderReflection> reflection = ShaderReflection::Reflect(result.code);
      benchmark::DoNotOptimize(reflection);
    }
  }
}
BENCHMARK(CompileAndReflectTextPair)->Unit(benchmark::kMillisecond);

// Reflection alone: both modules are compiled once, before the loop, so the timed loop only runs
// Reflect over the stored words.
void ReflectTextPair(benchmark::State& state) {
  ShaderBinEmbeddedVkTools tools;
  ShaderLibrary library;
  const ShaderModuleSource vertex = *tools.LoadModule("VORN_VS_TEXT");
  const ShaderModuleSource fragment = *tools.LoadModule("VORN_FS_TEXT");
  // Both stages' SPIR-V words are kept in an array, so the loop can walk them in order: vertex,
  // then fragment.
  const std::vector<uint32_t> words[] = {ShaderCompiler::Compile(vertex.stage, vertex.source, library).code,
                                         ShaderCompiler::Compile(fragment.stage, fragment.source, library).code};
  for (auto _ : state) {
    for (const std::vector<uint32_t>& code : words) {
      std::optional<ShaderReflection> reflection = ShaderReflection::Reflect(code);
      benchmark::DoNotOptimize(reflection);
    }
  }
}
BENCHMARK(ReflectTextPair)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorn
