// The whole program: frames per second of kavrin with the gradient plugin at 1280x720 (its run loop, both
// threads, the plugin, interface and output passes and the present), and the time from starting the kavrin
// binary to its first frame on screen with a warm and a cold pipeline cache. The yardstick is a hand-written
// loop doing the same visible work in a window of the same size and present mode (OpenGL draws the gradient
// into a shared image, Vulkan samples it into the swapchain image, which is presented); it runs in the same
// process, alternating with the program, so `ratio` is the program's frame rate over the loop's (`handFps`).
// Needs an X server (DISPLAY); without the validation layer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/EntryPoint.h"
#include "app/ExampleKavrin.h"
#include "bench/support/AllocationCounter.h"
#include "bench/support/InteropWorld.h"
#include "output/GfxOutputCreateInfoDisplay.h"
#include "output/GfxOutputManager.h"
#include "platform/Log.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/XProbe.h"
#include "threading/MainThread.h"
#include "vkgl/OpenGLContext.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

std::string Gradient() { return std::string(KAVRIN_BUILD_DIR) + "/examples/plugins/libKavrinGradient.so"; }

// Settings, log and pipeline cache in a folder of the benchmark's own, never the user's; removed at exit.
struct TemporaryFolder {
  TemporaryFolder() : path(fs::temp_directory_path().string() + "/kavrin-bench-" + std::to_string(getpid())) {
    fs::create_directories(path);
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string path;
};

std::string DataFolder() {
  static const TemporaryFolder folder;
  return folder.path;
}

// The application with a window of exactly 1280x720 and a frame counter that ends the run after a number of
// measured frames.
class MeasuredKavrin : public kavrin::ExampleKavrin {
 public:
  MeasuredKavrin(vorn::OpenGLContext* context, vorn::DeviceMatch match, int warmUp, int measured)
      : ExampleKavrin(context, match), warmUp_(warmUp), measured_(measured) {}

  bool SetupOutputs(vorn::GfxOutputManager& outputs) override {
    auto infos = outputs.EnumerateCreateInfos();
    auto* display = infos.empty() ? nullptr : dynamic_cast<vorn::GfxOutputCreateInfoDisplay*>(infos.front().get());
    if (display == nullptr) return false;
    display->title = "Kavrin";
    display->rect = {0, 0, kWidth, kHeight};
    display->framed = 1;
    display->vsync = 0;
    display->noTearing = 1;
    return outputs.CreateOutput(*display).IsValid();
  }

  void AfterExecution(vorn::FrameBlackboard& blackboard) override {
    ExampleKavrin::AfterExecution(blackboard);
    const int frame = ++frames_;
    if (frame == warmUp_) {
      start_ = std::chrono::steady_clock::now();
      allocationsAtStart_ = vorn::bench::HeapAllocations();
    }
    if (frame == warmUp_ + measured_) {
      seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      allocations_ = vorn::bench::HeapAllocations() - allocationsAtStart_;
      vorn::MainThread::Get().RequestStop();
    }
  }

  double Seconds() const { return seconds_; }
  // Heap allocations of every thread during the measured frames.
  uint64_t Allocations() const { return allocations_; }

 private:
  int warmUp_;
  int measured_;
  std::atomic<int> frames_{0};
  std::chrono::steady_clock::time_point start_;
  double seconds_ = 0.0;
  uint64_t allocationsAtStart_ = 0;
  uint64_t allocations_ = 0;
};

void BM_WholeProgramFrames1280x720(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("DISPLAY is not set");
  setenv("XDG_DATA_HOME", DataFolder().c_str(), 1);
  const int measured = static_cast<int>(state.range(0));
  double seconds = 0.0, handSeconds = 0.0;
  int64_t frames = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    std::string why;
    const std::optional<double> handFps = vorn::bench::PresentingHandLoopFps(
        static_cast<uint32_t>(kWidth), static_cast<uint32_t>(kHeight), measured, &why);
    if (!handFps) return state.SkipWithError(why.c_str());
    std::unique_ptr<vorn::OpenGLContext> context = vorn::CreateOpenGLContext();
    if (!context || !context->MakeCurrent()) return state.SkipWithError("no OpenGL context");
    const std::optional<kavrin::GLDeviceIdentifiers> ids = kavrin::QueryGLDeviceIdentifiers();
    if (!ids) return state.SkipWithError("no device identifiers");
    vorn::DeviceMatch match;
    match.kind = vorn::DeviceMatch::ByIdentity;
    match.driverUUID = ids->driverUUID;
    match.deviceUUID = ids->deviceUUID;
    int code = 0;
    double run = 0.0;
    {
      MeasuredKavrin application(context.get(), match, 30, measured);
      vorn::Logger::Get().SetEnabled(vorn::LogError);
      vorn::Logger::Get().SetDisabled(vorn::LogInfo | vorn::LogWarning);
      // A stored speed of its own would not matter: the gradient costs the same at any speed.
      if (!application.Stage().SelectPlugin(Gradient())) return state.SkipWithError("no gradient plugin");
      application.Stage().SetStartupInput1(std::string(KAVRIN_BUILD_DIR) + "/Resources/Input1.png");
      application.Stage().SetStartupInput2(std::string(KAVRIN_BUILD_DIR) + "/Resources/Input2.png");
      context->ReleaseCurrent();
      code = application.Run();
      run = application.Seconds();
      allocations += application.Allocations();
    }
    if (code != 0 || run <= 0.0) return state.SkipWithError("the run failed");
    seconds += run;
    handSeconds += static_cast<double>(measured) / *handFps;
    frames += measured;
    state.SetIterationTime(run);
  }
  const double fps = static_cast<double>(frames) / seconds;
  const double handFps = static_cast<double>(frames) / handSeconds;
  state.counters["fps"] = fps;
  state.counters["handFps"] = handFps;
  state.counters["ratio"] = fps / handFps;
  state.counters["heapAllocs/frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_WholeProgramFrames1280x720)->Arg(300)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// From starting the binary to the gradient's first pixel on screen (polled every 20 ms), then closed by its
// close button. Cold: the pipeline cache file is deleted before every start.
void StartToFirstFrame(benchmark::State& state, bool cold) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("DISPLAY is not set");
  const std::string data = DataFolder() + (cold ? "/cold" : "/warm");
  const std::string cache = data + "/vavaro/Kavrin/PipelineCache.bin";
  const vorn::EnvironmentChanges environment = {{"XDG_DATA_HOME", data}};
  vorn::XProbe x;
  auto startOnce = [&](double& seconds) {
    const auto start = std::chrono::steady_clock::now();
    vorn::ChildProcess program(std::string(KAVRIN_BUILD_DIR) + "/kavrin", {"-SelectPlugin", Gradient()}, environment);
    unsigned long window = 0;
    const bool shown = vorn::WaitUntil(
        [&] {
          if (window == 0) window = x.FindWindow("Kavrin", 0ms, program.Pid());
          if (window == 0) return false;
          // The gradient is never black; the cleared image before the first frame is.
          const std::optional<uint32_t> pixel = x.Pixel(window, 600, 100);
          return pixel && *pixel != 0 && *pixel != 0x1C262B;
        },
        60s);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (window) x.SendDeleteWindow(window);
    return shown && program.WaitForExit(60s) == 0;
  };
  double seconds = 0.0;
  if (!cold && !fs::exists(cache) && !startOnce(seconds)) return state.SkipWithError("no first frame");
  for (auto _ : state) {
    if (cold) fs::remove(cache);
    if (!startOnce(seconds)) return state.SkipWithError("no first frame");
    state.SetIterationTime(seconds);
  }
  state.counters["cacheBytes"] = fs::exists(cache) ? static_cast<double>(fs::file_size(cache)) : 0.0;
}

void BM_StartToFirstFrame_WarmPipelineCache(benchmark::State& state) { StartToFirstFrame(state, false); }
BENCHMARK(BM_StartToFirstFrame_WarmPipelineCache)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartToFirstFrame_ColdPipelineCache(benchmark::State& state) { StartToFirstFrame(state, true); }
BENCHMARK(BM_StartToFirstFrame_ColdPipelineCache)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
