// Frames of the gradient plugin at 1280x720 through the whole interop path (plugin pass, shared image,
// Vulkan copy into an offscreen output or a window), beside a minimal hand-written loop doing the same
// work: OpenGL draws a full-screen shader into an imported image, waits, and Vulkan samples it into the
// target. Both run in one benchmark run, so `ratio` compares like with like. Also the state guard's share
// of a frame and the CPU cost of the pass's own work. Without the validation layer.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "app/GLStateGuard.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "app/RenderPassFFGL.h"
#include "bench/support/BenchClock.h"
#include "bench/support/InteropWorld.h"
#include "framework/engine/GraphicsEngine.h"
#include "engine/managers/TransferManager.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/PassBuilder.h"
#include "vkgl/OpenGLContext.h"
#include "vkgl/VKGLManager.h"
#include "vulkan/VulkanDevice.h"

namespace {

using namespace vorn;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr int kBatch = 30;

// A plain Vulkan pass of the same size that only clears: the frame the OpenGL pass is compared with.
class ClearPass : public RenderPass {
 public:
  void Setup(PassBuilder& builder, FrameBlackboard& blackboard) override {
    ImageDescription description;
    description.width = kWidth;
    description.height = kHeight;
    description.format = VK_FORMAT_R8G8B8A8_UNORM;
    (void)blackboard;
    image = builder.CreateOutput(
        description, vk::ClearValue(vk::ClearColorValue(std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f})),
        vk::PipelineStageFlagBits::eColorAttachmentOutput, vk::ImageLayout::eColorAttachmentOptimal);
  }
  void Render(RenderPassRenderer&, FrameBlackboard&) override {}
  FrameGraphImage image;
};

class Strategy : public RenderStrategy {
 public:
  explicit Strategy(kavrin::RenderPassFFGL* pass) : pass_(pass) {}
  void Build(FrameGraph& graph, FrameBlackboard& blackboard) override {
    if (pass_ != nullptr) {
      pass_->AddToFrameGraph(graph, blackboard);
      copy_.SetSource(pass_->OutputImage(), true);
    } else {
      graph.AddPass(clear_);
      copy_.SetSource(clear_.image);
    }
    graph.AddPass(copy_);
  }

 private:
  kavrin::RenderPassFFGL* pass_;
  ClearPass clear_;
  bench::CopyPass copy_{false};
};

// The shared world with the gradient plugin and its pass.
struct World : bench::InteropWorld {
  std::unique_ptr<kavrin::PluginLibrary> library;
  std::unique_ptr<kavrin::PluginInstance> instance;
  std::unique_ptr<kavrin::RenderPassFFGL> pass;

  ~World() {
    MakeCurrent();
    pass.reset();
    instance.reset();
    library.reset();
  }

  // Null reason on success.
  const char* Make(bool window) {
    if (const char* why = InteropWorld::Make(kWidth, kHeight, window)) return why;
    library = kavrin::LoadPluginLibrary(std::string(KAVRIN_EXAMPLE_PLUGIN_DIR) + "/libKavrinGradient.so");
    if (!library) return "no gradient plugin (build example_plugins)";
    instance = kavrin::CreatePluginInstance(*library, *context);
    if (!instance) return "no plugin instance";
    pass = std::make_unique<kavrin::RenderPassFFGL>(*manager);
    pass->SetOutputSize(kWidth, kHeight);
    pass->SetInstance(instance.get());
    // The application always has two inputs loaded; a source plugin gets them too.
    const std::vector<uint8_t> pixels(64 * 64 * 4, 128);
    ImageDescription description;
    description.width = 64;
    description.height = 64;
    description.format = VK_FORMAT_R8G8B8A8_UNORM;
    for (int k = 0; k < 2; ++k) {
      const auto transfer = engine->Transfers().StartImageTransfer(pixels.data(), pixels.size(), description);
      const ImageHandle image = transfer.IsValid() ? engine->Transfers().FinishImageTransfer(transfer) : ImageHandle();
      if (!image.IsValid()) return "no input image";
      if (k == 0) {
        pass->SetInput1(image);
      } else {
        pass->SetInput2(image);
      }
    }
    return nullptr;
  }
};

// Batches of frames of each, alternating, so both see the same machine; the whole path's batch ends with
// the device idle, so the frames it still had in flight count.
void RunRatio(benchmark::State& state, bool window) {
  World world;
  if (const char* why = world.Make(window)) return state.SkipWithError(why);
  bench::HandLoop hand;
  if (const char* why = hand.Make(world, kWidth, kHeight)) return state.SkipWithError(why);
  Strategy strategy(world.pass.get());
  for (int warm = 0; warm < 10; ++warm) {
    if (!world.engine->RenderFrame(strategy) || !hand.Frame()) return state.SkipWithError("frame failed");
  }
  world.engine->Device()->WaitIdle();
  double whole = 0.0, written = 0.0;
  int64_t frames = 0;
  for (auto _ : state) {
    const double start = bench::Seconds();
    for (int i = 0; i < kBatch; ++i)
      if (!world.engine->RenderFrame(strategy)) return state.SkipWithError("frame failed");
    world.engine->Device()->WaitIdle();
    const double middle = bench::Seconds();
    for (int i = 0; i < kBatch; ++i)
      if (!hand.Frame()) return state.SkipWithError("hand frame failed");
    const double end = bench::Seconds();
    whole += middle - start;
    written += end - middle;
    frames += kBatch;
    state.SetIterationTime(middle - start);
  }
  state.counters["fps"] = static_cast<double>(frames) / whole;
  state.counters["handFps"] = static_cast<double>(frames) / written;
  state.counters["ratio"] = written / whole;
}

void BM_GradientFrames1280x720_Offscreen(benchmark::State& state) { RunRatio(state, false); }
BENCHMARK(BM_GradientFrames1280x720_Offscreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_GradientFrames1280x720_Window(benchmark::State& state) { RunRatio(state, true); }
BENCHMARK(BM_GradientFrames1280x720_Window)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// The state guard's share of a frame: the guard is timed on its own, right after each frame, with the
// state the frame left (the plugin's framebuffer no longer bound, the rest alike).
void BM_StateGuardShareOfAFrame(benchmark::State& state) {
  World world;
  if (const char* why = world.Make(false)) return state.SkipWithError(why);
  Strategy strategy(world.pass.get());
  for (int warm = 0; warm < 10; ++warm) world.engine->RenderFrame(strategy);
  double frameTime = 0.0, guardTime = 0.0;
  for (auto _ : state) {
    const double start = bench::Seconds();
    if (!world.engine->RenderFrame(strategy)) return state.SkipWithError("frame failed");
    const double middle = bench::Seconds();
    // The pass has unbound its framebuffer by now; the full set of rules runs all the same.
    benchmark::DoNotOptimize(kavrin::CheckGLState(kavrin::HostGLObjects{}));
    const double end = bench::Seconds();
    frameTime += middle - start;
    guardTime += end - middle;
    state.SetIterationTime(middle - start);
  }
  world.engine->Device()->WaitIdle();
  state.counters["guardUs"] = guardTime * 1e6 / static_cast<double>(state.iterations());
  state.counters["guardShare%"] = 100.0 * guardTime / frameTime;
}
BENCHMARK(BM_StateGuardShareOfAFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// The CPU cost of the pass's own work, besides the plugin and the waits: this thread's CPU time per frame
// of the OpenGL pass without a plugin (leases, conversion, hand-over, copy) minus that of a plain Vulkan
// pass of the same size, each followed by the same copy into the output. The device is idle before
// every frame, so the waits inside wait for nothing but the frame's own work.
void BM_OpenGLPassOwnCpuCost(benchmark::State& state) {
  World world;
  if (const char* why = world.Make(false)) return state.SkipWithError(why);
  world.pass->SetInstance(nullptr);
  Strategy openGL(world.pass.get()), plain(nullptr);
  for (int warm = 0; warm < 10; ++warm) {
    world.engine->RenderFrame(openGL);
    world.engine->RenderFrame(plain);
  }
  double openGLCpu = 0.0, plainCpu = 0.0;
  for (auto _ : state) {
    world.engine->Device()->WaitIdle();
    double start = bench::ThreadCpuSeconds();
    if (!world.engine->RenderFrame(openGL)) return state.SkipWithError("frame failed");
    openGLCpu += bench::ThreadCpuSeconds() - start;
    world.engine->Device()->WaitIdle();
    start = bench::ThreadCpuSeconds();
    if (!world.engine->RenderFrame(plain)) return state.SkipWithError("frame failed");
    plainCpu += bench::ThreadCpuSeconds() - start;
  }
  world.engine->Device()->WaitIdle();
  const double n = static_cast<double>(state.iterations());
  state.counters["openGLPassFrameCpuUs"] = openGLCpu * 1e6 / n;
  state.counters["plainPassFrameCpuUs"] = plainCpu * 1e6 / n;
  state.counters["passOwnCpuUs"] = (openGLCpu - plainCpu) * 1e6 / n;
}
BENCHMARK(BM_OpenGLPassOwnCpuCost)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
