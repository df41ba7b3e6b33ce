// The program clock: signed nanoseconds since a monotonic reading taken before main runs.
#pragma once

#include <cstdint>

namespace vorn {

class ProgramClock {
 public:
  // Never goes backwards; timers, frame times and the frame rate all read it.
  static int64_t NowNs();
};

}  // namespace vorn
