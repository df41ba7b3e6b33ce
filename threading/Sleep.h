// The idle sleep shared by the main-thread loop and Thread::Stop.
#pragma once

#include <cstdint>

namespace vorn {

// Sleeps for the given milliseconds; 0 gives up the rest of the time slice instead.
void SleepMs(uint32_t milliseconds);

}  // namespace vorn
