// Clocks the benchmarks read: wall seconds, and this thread's CPU seconds (on two loaded cores a frame's
// wall time also counts the moments the thread waited for a core).
#pragma once

#include <time.h>

#include <chrono>

namespace vorn::bench {

inline double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace vorn::bench
