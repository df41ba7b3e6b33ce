// The watchdog's cost per plugin call: what marking a call adds, with the watchdog thread looking on, against a
// bare call; and a whole global call into the shipped Gradient plugin.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/CallWatchdog.h"
#include "app/CurrentPluginCall.h"
#include "app/PluginLibrary.h"

namespace {

__attribute__((noinline)) uint64_t Callee(uint64_t value) {
  benchmark::DoNotOptimize(value);
  return value + 1;
}

std::unique_ptr<kavrin::CallWatchdog> Watching() {
  return std::make_unique<kavrin::CallWatchdog>(kavrin::kDefaultCallTimeoutSeconds,
                                                [](const kavrin::PluginCallInProgress&) {});
}

void BM_BareCall(benchmark::State& state) {
  uint64_t value = 0;
  for (auto _ : state) value = Callee(value);
  benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_BareCall);

// The two stores the watchdog reads, alone.
void BM_WatchdogEnterLeave(benchmark::State& state) {
  const auto watchdog = Watching();
  { const kavrin::PluginCallMarker first("bench", 17, 1); }  // the thread's slot, taken once
  const kavrin::CurrentPluginCall call{"bench", 17, 1};
  uint64_t value = 0;
  for (auto _ : state) {
    kavrin::detail::EnterPluginCall(&call);
    value = Callee(value);
    kavrin::detail::LeavePluginCall();
  }
  benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_WatchdogEnterLeave);

// A marked call as PluginLibrary::Call makes it (the crash report's marker and the watchdog's slot).
void BM_MarkedCall(benchmark::State& state) {
  const auto watchdog = Watching();
  uint64_t value = 0;
  for (auto _ : state) {
    const kavrin::PluginCallMarker marker("bench", 17, 1);
    value = Callee(value);
  }
  benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_MarkedCall);

// An instance call: the instance's marker around the library's.
void BM_NestedMarkedCall(benchmark::State& state) {
  const auto watchdog = Watching();
  uint64_t value = 0;
  for (auto _ : state) {
    const kavrin::PluginCallMarker outer("bench", 17, 1);
    const kavrin::PluginCallMarker inner("bench", 17, 1);
    value = Callee(value);
  }
  benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_NestedMarkedCall);

// GetParameterCount through PluginLibrary::Call into the Gradient plugin, watched.
void BM_GradientParameterCount(benchmark::State& state) {
  const auto watchdog = Watching();
  const std::unique_ptr<kavrin::PluginLibrary> library =
      kavrin::LoadPluginLibrary(std::string(KAVRIN_EXAMPLE_PLUGIN_DIR) + "/libKavrinGradient.so");
  if (!library) {
    state.SkipWithError("the Gradient plugin did not load");
    return;
  }
  uint32_t count = 0;
  for (auto _ : state) {
    count = library->GetParameterCount();
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_GradientParameterCount);

}  // namespace
