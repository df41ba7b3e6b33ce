// The program clock on CLOCK_MONOTONIC, which is unaffected by changes to the wall clock.
#include "threading/ProgramClock.h"

#include <time.h>

namespace vorn {
namespace {

timespec ReadMonotonic() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

const timespec& Origin() {
  static const timespec origin = ReadMonotonic();
  return origin;
}

// Takes the origin during static initialisation so that "now" counts from start-up, not from first use.
[[maybe_unused]] const timespec& originAtStartUp = Origin();

}  // namespace

int64_t ProgramClock::NowNs() {
  const timespec& origin = Origin();
  timespec now = ReadMonotonic();
  // Seconds and the nanosecond remainder are scaled separately so the product cannot overflow.
  int64_t seconds = static_cast<int64_t>(now.tv_sec) - static_cast<int64_t>(origin.tv_sec);
  int64_t nanoseconds = static_cast<int64_t>(now.tv_nsec) - static_cast<int64_t>(origin.tv_nsec);
  return seconds * 1000000000 + nanoseconds;
}

}  // namespace vorn
