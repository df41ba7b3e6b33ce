// Frames per second of clearing and presenting a 1280x720 window in each present mode, and the cost
// of one main-loop iteration with a window open and no events. Needs DISPLAY.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "threading/MainThread.h"
#include "threading/ProgramClock.h"
#include "output/GfxOutputCreateInfoDisplay.h"
#include "output/GfxOutputManager.h"
#include "output/GfxOutputRequirements.h"
#include "output/GfxOutputTypeDisplay.h"
#include "output/native/linux/GfxWindowGlfw.h"
#include "output/native/linux/GlfwMessagePump.h"
#include "tests/support/ClearRecorder.h"
#include "vulkan/VulkanInstance.h"

namespace vorn {
namespace {

// One present mode as the two flags a display output takes; name is only the label shown beside
// the result.
struct Mode {
  const char* name;
  uint8_t vsync;
  uint8_t noTearing;
};
// Indexed by the benchmark argument: DenseRange(0, 3) below runs each entry once, so argument 2
// gives "Mailbox" with vsync 0 and noTearing 1.
constexpr Mode kModes[] = {{"Fifo", 1, 1}, {"FifoRelaxed", 1, 0}, {"Mailbox", 0, 1}, {"Immediate", 0, 0}};

// One instance and device for the whole program, without validation: this measures the driver.
VulkanDevice* SharedDevice() {
  // The static instance keeps the device alive for the whole process. Once the instance exists,
  // every later call returns the stored device as it is, null included. A failed instance creation
  // leaves instance null, so the next call tries again.
  static std::unique_ptr<VulkanInstance> instance;
  static VulkanDevice* device = nullptr;
  if (instance) return device;
  InstanceRequirements instanceRequirements;
  // The window-system instance extensions have to be asked for before the instance is made;
  // without them the benchmarks report that no device can present.
  if (!GfxOutputRequirements::AddInstanceExtensions(instanceRequirements)) return nullptr;
  ApplicationIdentity identity;
  identity.organisation = "vavaro";
  identity.applicationName = "Kavrin";
  instance = VulkanInstance::Create(identity, instanceRequirements);
  if (!instance) return nullptr;
  DeviceRequirements deviceRequirements;
  deviceRequirements.queueFlags = vk::QueueFlagBits::eGraphics;
  GfxOutputRequirements::AddDeviceExtensions(deviceRequirements);
  device = instance->Device(instance->OpenDevice(deviceRequirements));
  return device;
}

void BM_ClearAndPresent1280x720(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("DISPLAY is not set");
    return;
  }
  MainThread::Get();
  VulkanDevice* device = SharedDevice();
  if (!device) {
    state.SkipWithError("no Vulkan device that can present");
    return;
  }
  // state.range(0) only takes 0 to 3 from DenseRange, so the index stays inside kModes.
  const Mode& mode = kModes[state.range(0)];
  state.SetLabel(mode.name);
  GfxOutputManager manager(*device);
  GfxOutputCreateInfoDisplay info;
  info.title = "Present benchmark";
  info.rect = {0, 0, 1280, 720};
  info.framed = 1;
  info.vsync = mode.vsync;
  info.noTearing = mode.noTearing;
  const GfxOutputHandle output = manager.CreateOutput(info);
  if (!output.IsValid()) {
    state.SkipWithError("display output could not be made");
    return;
  }
  GlfwMessagePump pump;
  Message message;
  {
    // Scoped in the inner block so the recorder is destroyed before the output is removed.
    ClearRecorder recorder(*device);
    int64_t frames = 0;
    for (auto _ : state) {
      while (pump.PeekNext(message)) pump.Dispatch(message);
      // A call can return fewer targets than outputs, none included, so frames counts presented
      // targets and not iterations.
      const std::vector<GfxAcquiredTarget> targets = manager.AcquireTargets();
      for (const GfxAcquiredTarget& entry : targets) recorder.Clear(entry.target, {0.1f, 0.2f, 0.3f, 1.0f});
      manager.PresentTargets(targets);
      frames += static_cast<int64_t>(targets.size());
    }
    // kIsRate divides the count by elapsed time, and UseRealTime makes that wall time: 600 frames
    // in 10 s shows 60.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  }
  manager.RemoveOutput(output);
}
BENCHMARK(BM_ClearAndPresent1280x720)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// What MainThread::Run does each turn when nothing is due: timers, posted calls, window messages.
void BM_MainLoopIterationIdleWindow(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("DISPLAY is not set");
    return;
  }
  MainThread& main = MainThread::Get();
  auto window = GfxWindowGlfw::Create({0, 0, 640, 480}, "Idle", false, nullptr, PlatformDisplaySource());
  if (!window) {
    state.SkipWithError("window could not be made");
    return;
  }
  window->Show();
  GlfwMessagePump pump;
  Message message;
  while (pump.PeekNext(message)) pump.Dispatch(message);
  // With nothing due, each turn measures only the cost of checking the timers, the posted calls
  // and the message queue.
  for (auto _ : state) {
    main.Timers().RunDue(ProgramClock::NowNs());
    main.Async().InvokeAll();
    while (pump.PeekNext(message)) pump.Dispatch(message);
  }
}
BENCHMARK(BM_MainLoopIterationIdleWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorn
