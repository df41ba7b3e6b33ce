// Frames per second of the example application at 1280x720, with and without the statistics overlay,
// against a hand-written clear-and-present loop on the same window and swapchain (mailbox presentation
// where offered). Needs DISPLAY; build in Release for figures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "examples/framework/ExampleScene.h"
#include "threading/MainThread.h"
#include "threading/ProgramClock.h"
#include "output/GfxOutputManager.h"
#include "output/PlatformMessagePump.h"
#include "platform/Log.h"
#include "tests/support/ClearRecorder.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {
namespace {

constexpr uint64_t kWarmUpFrames = 30;
constexpr uint64_t kMeasuredFrames = 600;

// Clears and presents the engine's outputs by hand for the given number of frames after a warm-up;
// frames per second, 0 when no frame could be presented.
double ClearAndPresent(GraphicsEngine& engine) {
  GfxOutputManager& outputs = engine.Outputs();
  MessagePump& pump = PlatformMessagePump();
  ClearRecorder recorder(*engine.Device());
  Message message;
  int64_t start = 0;
  uint64_t frames = 0;
  while (frames < kWarmUpFrames + kMeasuredFrames) {
    while (pump.PeekNext(message)) pump.Dispatch(message);
    const std::vector<GfxAcquiredTarget> targets = outputs.AcquireTargets();
    for (const GfxAcquiredTarget& entry : targets) recorder.Clear(entry.target, {0.1f, 0.2f, 0.3f, 1.0f});
    outputs.PresentTargets(targets);
    if (targets.empty()) {
      // The display output rebuilds a lost swapchain on a main-thread timer.
      MainThread::Get().Timers().RunDue(ProgramClock::NowNs());
      continue;
    }
    if (++frames == kWarmUpFrames) start = ProgramClock::NowNs();
  }
  recorder.WaitAll();
  const double seconds = static_cast<double>(ProgramClock::NowNs() - start) / 1e9;
  return seconds > 0.0 ? static_cast<double>(kMeasuredFrames) / seconds : 0.0;
}

void BM_ExampleFramesPerSecond1280x720(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("DISPLAY is not set");
    return;
  }
  const bool overlay = state.range(0) != 0;
  state.SetLabel(overlay ? "overlay on" : "overlay off");
  double exampleFps = 0.0, clearFps = 0.0;
  for (auto _ : state) {
    SceneOptions options;
    options.width = 1280;
    options.height = 720;
    options.overlay = overlay;
    options.frameLimit = kWarmUpFrames + 1 + kMeasuredFrames;
    SceneExample example(options);
    Logger::Get().SetDisabled(LogInfo);
    example.SetWarmUpFrames(kWarmUpFrames);
    if (example.Run() != 0 || example.Engine() == nullptr) {
      state.SkipWithError("the example did not run");
      return;
    }
    const double seconds = static_cast<double>(example.MeasureEndNs() - example.MeasureStartNs()) / 1e9;
    exampleFps = seconds > 0.0 ? static_cast<double>(example.MeasuredFrames()) / seconds : 0.0;
    // Run leaves the engine and its window: the same swapchain serves the hand-written loop.
    clearFps = ClearAndPresent(*example.Engine());
  }
  state.counters["example_fps"] = exampleFps;
  state.counters["clear_present_fps"] = clearFps;
  state.counters["ratio"] = clearFps > 0.0 ? exampleFps / clearFps : 0.0;
}
BENCHMARK(BM_ExampleFramesPerSecond1280x720)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vorn
