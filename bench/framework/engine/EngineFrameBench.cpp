// The engine's frame step on lavapipe without the validation layer: build, compile, record and submit a
// frame of three passes into an offscreen output, with the GPU's work kept out of the measured time or
// measured with it, and what a frame allocates once warm. And the images the engine holds around a window
// drag: frames whose intermediate image takes 200 sizes in a row, then frames at the last size for 3 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/support/AllocationCounter.h"
#include "bench/support/BenchClock.h"
#include "engine/managers/ImageManager.h"
#include "framework/engine/GraphicsEngine.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/OutputSetup.h"
#include "graph/PassBuilder.h"
#include "graph/RenderPass.h"
#include "output/GfxOutputManager.h"
#include "output/GfxOutputTypeOffscreen.h"
#include "platform/Log.h"
#include "threading/MainThread.h"
#include "vulkan/VulkanDevice.h"

namespace {

using namespace vorn;

const vk::PipelineStageFlags kColour = vk::PipelineStageFlagBits::eColorAttachmentOutput;
const vk::PipelineStageFlags kFragment = vk::PipelineStageFlagBits::eFragmentShader;
constexpr vk::ImageLayout kRead = vk::ImageLayout::eShaderReadOnlyOptimal;
constexpr vk::ImageLayout kWrite = vk::ImageLayout::eColorAttachmentOptimal;
constexpr uint32_t kSize = 256;

ImageDescription Colour() {
  ImageDescription description;
  description.width = kSize;
  description.height = kSize;
  description.format = static_cast<uint32_t>(vk::Format::eR8G8B8A8Unorm);
  return description;
}

vk::ClearValue Clear(float red) { return vk::ClearValue(vk::ClearColorValue(std::array<float, 4>{red, 0, 0, 1})); }

// Three passes in a chain: a transient, a second transient reading it, the output reading that.
class First : public RenderPass {
 public:
  void Setup(PassBuilder& b, FrameBlackboard&) override {
    image = b.CreateOutput(Colour(), Clear(0.2f), kColour, kWrite);
  }
  void Render(RenderPassRenderer&, FrameBlackboard&) override {}
  FrameGraphImage image;
};
class Second : public RenderPass {
 public:
  explicit Second(const First& first) : first_(first) {}
  void Setup(PassBuilder& b, FrameBlackboard&) override {
    b.AddInput(first_.image, kFragment, kRead);
    image = b.CreateOutput(Colour(), Clear(0.4f), kColour, kWrite);
  }
  void Render(RenderPassRenderer&, FrameBlackboard&) override {}
  FrameGraphImage image;

 private:
  const First& first_;
};
class Third : public RenderPass {
 public:
  explicit Third(const Second& second) : second_(second) {}
  void Setup(PassBuilder& b, FrameBlackboard& board) override {
    b.AddInput(second_.image, kFragment, kRead);
    b.AddOutput(board.Get<OutputSetup>()->entries[0].image, Clear(0.6f), kColour);
  }
  void Render(RenderPassRenderer&, FrameBlackboard&) override {}

 private:
  const Second& second_;
};

class ThreePasses : public RenderStrategy {
 public:
  void Build(FrameGraph& graph, FrameBlackboard&) override {
    graph.AddPass(first_);
    graph.AddPass(second_);
    graph.AddPass(third_);
  }

 private:
  First first_;
  Second second_{first_};
  Third third_{second_};
};

std::unique_ptr<GraphicsEngine> MakeEngine(bool withOutput) {
  MainThread::Get();
  Logger::Get().SetDisabled(LogInfo | LogWarning);  // creation lines would drown the figures
  ApplicationIdentity identity;
  identity.organisation = "vavaro";
  identity.applicationName = "KavrinBench";
  std::unique_ptr<GraphicsEngine> engine = GraphicsEngine::Create(identity, {}, {});
  if (!engine || !withOutput) return engine;
  GfxOutputManager& outputs = engine->Outputs();
  const GfxOutputTypeHandle type = outputs.RegisterOutputType(std::make_unique<GfxOutputTypeOffscreen>(kSize, kSize));
  auto infos = outputs.EnumerateCreateInfos(type);
  if (infos.empty() || !outputs.CreateOutput(*infos[0]).IsValid()) return nullptr;
  return engine;
}

// CPU cost: the device is idle before every frame, so no wait inside the frame waits for anything.
void BM_FrameOfThreePasses_Cpu(benchmark::State& state) {
  std::unique_ptr<GraphicsEngine> engine = MakeEngine(true);
  if (!engine) return state.SkipWithError("no engine");
  ThreePasses strategy;
  for (int warm = 0; warm < 30; ++warm) engine->RenderFrame(strategy);
  engine->Device()->WaitIdle();
  bench::AllocationCounter counter(*engine->Device(), "frame");
  double cpu = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = bench::ThreadCpuSeconds();
    const bool rendered = engine->RenderFrame(strategy);
    cpu += bench::ThreadCpuSeconds() - cpuStart;
    const auto end = std::chrono::steady_clock::now();
    if (!rendered) return state.SkipWithError("frame failed");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    engine->Device()->WaitIdle();
  }
  counter.Report(state);
  state.counters["threadCpuUs/frame"] = cpu * 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameOfThreePasses_Cpu)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Frames back to back, three in flight: the CPU cost plus whatever the GPU makes the frame wait for.
void BM_FrameOfThreePasses_Pipelined(benchmark::State& state) {
  std::unique_ptr<GraphicsEngine> engine = MakeEngine(true);
  if (!engine) return state.SkipWithError("no engine");
  ThreePasses strategy;
  for (int warm = 0; warm < 30; ++warm) engine->RenderFrame(strategy);
  bench::AllocationCounter counter(*engine->Device(), "frame");
  for (auto _ : state) {
    if (!engine->RenderFrame(strategy)) return state.SkipWithError("frame failed");
  }
  counter.Report(state);
  engine->Device()->WaitIdle();
}
BENCHMARK(BM_FrameOfThreePasses_Pipelined)->Unit(benchmark::kMicrosecond);

// A minimised window gives no target: what each call of the render loop costs then.
void BM_FrameWithoutTarget(benchmark::State& state) {
  std::unique_ptr<GraphicsEngine> engine = MakeEngine(false);
  if (!engine) return state.SkipWithError("no engine");
  ThreePasses strategy;
  bench::AllocationCounter counter(*engine->Device(), "call");
  for (auto _ : state) benchmark::DoNotOptimize(engine->RenderFrame(strategy));
  counter.Report(state);
}
BENCHMARK(BM_FrameWithoutTarget)->Unit(benchmark::kNanosecond);

// A pass drawing into an intermediate image of the size it is given, and one reading it into the output.
class Sized : public RenderStrategy {
 public:
  void Build(FrameGraph& graph, FrameBlackboard&) override {
    graph.AddPass(intermediate_);
    graph.AddPass(output_);
  }
  void SetSize(uint32_t width, uint32_t height) {
    intermediate_.width = width;
    intermediate_.height = height;
  }

 private:
  struct Intermediate : RenderPass {
    void Setup(PassBuilder& b, FrameBlackboard&) override {
      ImageDescription description = Colour();
      description.width = width;
      description.height = height;
      image = b.CreateOutput(description, Clear(0.2f), kColour, kWrite);
    }
    void Render(RenderPassRenderer&, FrameBlackboard&) override {}
    uint32_t width = kSize, height = kSize;
    FrameGraphImage image;
  };
  struct Output : RenderPass {
    explicit Output(const Intermediate& source) : source(source) {}
    void Setup(PassBuilder& b, FrameBlackboard& board) override {
      b.AddInput(source.image, kFragment, kRead);
      b.AddOutput(board.Get<OutputSetup>()->entries[0].image, Clear(0.6f), kColour);
    }
    void Render(RenderPassRenderer&, FrameBlackboard&) override {}
    const Intermediate& source;
  };
  Intermediate intermediate_;
  Output output_{intermediate_};
};

void BM_ImagesHeldAroundAResizeDrag(benchmark::State& state) {
  std::unique_ptr<GraphicsEngine> engine = MakeEngine(true);
  if (!engine) return state.SkipWithError("no engine");
  Sized strategy;
  ImageManager::Held before, during, after;
  for (auto _ : state) {
    strategy.SetSize(640, 360);
    for (int warm = 0; warm < 10; ++warm) engine->RenderFrame(strategy);
    before = engine->Images().HeldImages();
    for (uint32_t step = 0; step < 200; ++step) {
      strategy.SetSize(640 + 3 * step, 360 + 2 * step);
      if (!engine->RenderFrame(strategy)) return state.SkipWithError("frame failed");
    }
    during = engine->Images().HeldImages();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
      if (!engine->RenderFrame(strategy)) return state.SkipWithError("frame failed");
    }
    after = engine->Images().HeldImages();
  }
  engine->Device()->WaitIdle();
  auto megabytes = [](uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); };
  state.counters["imagesBefore"] = static_cast<double>(before.images);
  state.counters["imagesDuring"] = static_cast<double>(during.images);
  state.counters["imagesAfter3s"] = static_cast<double>(after.images);
  state.counters["mbBefore"] = megabytes(before.bytes);
  state.counters["mbDuring"] = megabytes(during.bytes);
  state.counters["mbAfter3s"] = megabytes(after.bytes);
}
BENCHMARK(BM_ImagesHeldAroundAResizeDrag)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
