// Cost of the engine's lock, which every manager, queue and registry takes on each call.
#include <benchmark/benchmark.h>

#include <mutex>

#include "threading/RecursiveLock.h"

namespace {

vorn::RecursiveLock sharedLock;
std::mutex sharedMutex;

void RecursiveLockEnterLeave(benchmark::State& state) {
  for (auto _ : state) {
    sharedLock.Enter();
    benchmark::ClobberMemory();
    sharedLock.Leave();
  }
}
// Threads(1) is the uncontended figure; Threads(2) makes both threads fight over one lock.
BENCHMARK(RecursiveLockEnterLeave)->Threads(1)->Threads(2)->UseRealTime();

void RecursiveLockNestedEnterLeave(benchmark::State& state) {
  for (auto _ : state) {
    vorn::ScopedLock outer(sharedLock);
    vorn::ScopedLock inner(sharedLock);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(RecursiveLockNestedEnterLeave)->Threads(1)->Threads(2)->UseRealTime();

// Reference point: a plain mutex under the same load.
void StdMutexLockUnlock(benchmark::State& state) {
  for (auto _ : state) {
    sharedMutex.lock();
    benchmark::ClobberMemory();
    sharedMutex.unlock();
  }
}
BENCHMARK(StdMutexLockUnlock)->Threads(1)->Threads(2)->UseRealTime();

}  // namespace
