// What the plugin's diagnostics cost: the plugin pass with the Gradient at 1280x720, timing and debug capture
// on and off (the pass's RenderGL on the render thread's CPU clock and the whole frame's wall time), the state
// check's share of such a frame, and the memory each hot reload keeps mapped (resident set growth over 20
// reloads of the Gradient).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>

#include "app/ExampleKavrin.h"
#include "app/GLStateGuard.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "app/RenderPassFFGL.h"
#include "bench/support/BenchClock.h"
#include "bench/support/InteropWorld.h"
#include "framework/engine/GraphicsEngine.h"
#include "engine/managers/TransferManager.h"
#include "threading/MainThread.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "platform/Log.h"
#include "vkgl/OpenGLContext.h"
#include "vkgl/VKGLManager.h"
#include "vulkan/VulkanDevice.h"

namespace {

using namespace vorn;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

const std::string kGradient = std::string(KAVRIN_EXAMPLE_PLUGIN_DIR) + "/libKavrinGradient.so";

// The pass timed on the render thread's CPU clock; with timeCheck on, its state check is also run once more
// after each frame and timed on its own (the state is the plugin's, as the pass's own check saw it).
class TimedPass : public bench::TimedRenderGL<kavrin::RenderPassFFGL> {
 public:
  using bench::TimedRenderGL<kavrin::RenderPassFFGL>::TimedRenderGL;
  void RenderGL(FrameBlackboard& blackboard, uint32_t count, const uint32_t* textures, uint32_t framebuffer) override {
    TimedRenderGL::RenderGL(blackboard, count, textures, framebuffer);
    if (!timeCheck) return;
    const kavrin::HostGLObjects host{framebuffer, std::span<const uint32_t>(textures, std::min<uint32_t>(count, 2))};
    const double start = bench::Seconds();
    benchmark::DoNotOptimize(kavrin::CheckGLState(host));
    checkSeconds += bench::Seconds() - start;
  }
  bool timeCheck = false;
  double checkSeconds = 0.0;
};
using Strategy = bench::PassThenCopy<TimedPass>;

ImageHandle UploadGrey(GraphicsEngine& engine) {
  std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4, 128);
  ImageDescription description;
  description.kind = ImageDescription::Image2D;
  description.width = kWidth;
  description.height = kHeight;
  description.format = VK_FORMAT_R8G8B8A8_UNORM;
  const TransferHandle<ImageHandle> transfer =
      engine.Transfers().StartImageTransfer(pixels.data(), pixels.size(), description);
  return transfer.IsValid() ? engine.Transfers().FinishImageTransfer(transfer) : ImageHandle();
}

struct World : bench::InteropWorld {
  std::unique_ptr<TimedPass> pass;
  std::unique_ptr<kavrin::PluginLibrary> library;
  std::unique_ptr<kavrin::PluginInstance> instance;

  ~World() {
    MakeCurrent();
    pass.reset();
    instance.reset();
    library.reset();
  }

  // Null reason on success.
  const char* Make() {
    if (const char* why = InteropWorld::Make(kWidth, kHeight)) return why;
    library = kavrin::LoadPluginLibrary(kGradient);
    if (!library) return "no gradient plugin";
    instance = kavrin::CreatePluginInstance(*library, *context);
    if (!instance) return "no gradient instance";
    pass = std::make_unique<TimedPass>(*manager);
    const ImageHandle input = UploadGrey(*engine);
    if (!input.IsValid()) return "no input image";
    pass->SetInput1(input);
    pass->SetInput2(input);
    pass->SetOutputSize(kWidth, kHeight);
    pass->SetInstance(instance.get());
    instance->SetNumberValue(8, 1.0f);  // moving
    return nullptr;
  }
};

void BM_PluginPassGradient1280x720(benchmark::State& state) {
  const bool capture = state.range(0) != 0;
  World world;
  if (const char* why = world.Make()) return state.SkipWithError(why);
  world.pass->SetTimingAndDebugCapture(capture);
  Strategy strategy(*world.pass);
  for (int warm = 0; warm < 10; ++warm) world.engine->RenderFrame(strategy);
  world.engine->Device()->WaitIdle();
  world.pass->renderGLSeconds = 0.0;
  for (auto _ : state)
    if (!world.engine->RenderFrame(strategy)) return state.SkipWithError("frame failed");
  world.engine->Device()->WaitIdle();
  const double n = static_cast<double>(state.iterations());
  state.counters["renderGLCpuUs"] = world.pass->renderGLSeconds * 1e6 / n;
  state.counters["gpuSamples"] = static_cast<double>(world.pass->Diagnostics().GpuTimingOverall().samples);
  state.SetLabel(capture ? "timing and debug capture on" : "off");
}
BENCHMARK(BM_PluginPassGradient1280x720)
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400)
    ->UseRealTime();

// The state check's share of a frame of the Gradient at 1280x720, with every rule the check has: the frame
// is the whole engine frame's wall time; the check is timed on its own by running it a second time inside
// the pass's RenderGL, right after the pass's own, on the state the plugin left (its framebuffer still bound,
// its input textures given).
void BM_StateCheckShareOfGradientFrame1280x720(benchmark::State& state) {
  World world;
  if (const char* why = world.Make()) return state.SkipWithError(why);
  Strategy strategy(*world.pass);
  for (int warm = 0; warm < 10; ++warm) world.engine->RenderFrame(strategy);
  world.engine->Device()->WaitIdle();
  world.pass->timeCheck = true;
  double frameSeconds = 0.0;
  for (auto _ : state) {
    const double start = bench::Seconds();
    if (!world.engine->RenderFrame(strategy)) return state.SkipWithError("frame failed");
    frameSeconds += bench::Seconds() - start;
  }
  world.engine->Device()->WaitIdle();
  const double n = static_cast<double>(state.iterations());
  state.counters["checkUs"] = world.pass->checkSeconds * 1e6 / n;
  state.counters["frameMs"] = frameSeconds * 1e3 / n;
  state.counters["checkShare%"] = 100.0 * world.pass->checkSeconds / frameSeconds;
  state.counters["violations"] = static_cast<double>(world.pass->LastCheck().violations.size());
}
BENCHMARK(BM_StateCheckShareOfGradientFrame1280x720)->Unit(benchmark::kMillisecond)->Iterations(400)->UseRealTime();

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Each reload maps a fresh copy of the library and never unmaps it: what stays is measured here.
void BM_HotReloadKeepsPerReload(benchmark::State& state) {
  MainThread::Get();
  Logger::Get().SetDisabled(LogInfo | LogWarning);
  const std::string data =
      (std::filesystem::temp_directory_path() / ("kavrin-bench-" + std::to_string(getpid()))).string();
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  std::unique_ptr<OpenGLContext> context = CreateOpenGLContext();
  if (!context || !context->MakeCurrent()) return state.SkipWithError("no OpenGL context");
  size_t grown = 0;
  {
    kavrin::ExampleKavrin example(context.get(), std::nullopt);
    if (!example.Stage().SelectPlugin(kGradient)) return state.SkipWithError("no gradient plugin");
    // The first reload pays for what every later one shares (allocator arenas, the loader's tables).
    example.Stage().ReloadPlugin();
    const size_t before = ResidentBytes();
    for (auto _ : state)
      if (!example.Stage().ReloadPlugin()) return state.SkipWithError("reload failed");
    grown = ResidentBytes() - before;
  }
  context.reset();
  std::error_code error;
  std::filesystem::remove_all(data, error);
  state.counters["rssKiBPerReload"] = static_cast<double>(grown) / 1024.0 / static_cast<double>(state.iterations());
  state.counters["rssKiBTotal"] = static_cast<double>(grown) / 1024.0;
}
BENCHMARK(BM_HotReloadKeepsPerReload)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
