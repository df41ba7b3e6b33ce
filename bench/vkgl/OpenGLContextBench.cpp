// Cost of handing the OpenGL context over: the render thread makes it current and releases it twice
// per frame.
#include <benchmark/benchmark.h>

#include "vkgl/OpenGLContext.h"

namespace {

void BM_MakeCurrentReleaseCurrent(benchmark::State& state) {
  auto context = vorn::CreateOpenGLContext();
  if (!context) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  for (auto _ : state) {
    bool made = context->MakeCurrent();
    bool released = context->ReleaseCurrent();
    benchmark::DoNotOptimize(made);
    benchmark::DoNotOptimize(released);
    if (!made || !released) {
      state.SkipWithError("make current or release failed");
      break;
    }
  }
}
BENCHMARK(BM_MakeCurrentReleaseCurrent)->Unit(benchmark::kMicrosecond);

}  // namespace
