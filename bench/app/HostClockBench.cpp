// What the host's clock costs a frame: reading it (a lock, the time and the bar's phase), and a read while
// another thread moves the transport as the panel does.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "app/HostClock.h"

namespace {

void BM_HostClockReadStepped(benchmark::State& state) {
  kavrin::HostClock clock;
  clock.StepByFrame(86400.0, 60.0);
  uint64_t frame = 0;
  for (auto _ : state) benchmark::DoNotOptimize(clock.Read(frame++, 0));
}
BENCHMARK(BM_HostClockReadStepped);

void BM_HostClockReadWallClock(benchmark::State& state) {
  kavrin::HostClock clock;
  clock.FollowWallClock(0.0, 0);
  int64_t now = 0;
  for (auto _ : state) benchmark::DoNotOptimize(clock.Read(0, now += 16'666'667));
}
BENCHMARK(BM_HostClockReadWallClock);

void BM_HostClockReadWhileThePanelMovesIt(benchmark::State& state) {
  kavrin::HostClock clock;
  clock.FollowWallClock(0.0, 0);
  std::atomic<bool> done{false};
  std::thread panel([&] {
    int64_t now = 0;
    while (!done.load(std::memory_order_relaxed)) {
      now += 1000;
      clock.SetTempo(100.0 + static_cast<double>(now % 50), now);
    }
  });
  int64_t now = 0;
  for (auto _ : state) benchmark::DoNotOptimize(clock.Read(0, now += 16'666'667));
  done = true;
  panel.join();
}
BENCHMARK(BM_HostClockReadWhileThePanelMovesIt);

}  // namespace
