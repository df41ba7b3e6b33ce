// The idle sleep: a plain timed sleep, since nothing ever cuts it short.
#include "threading/Sleep.h"

#include <chrono>
#include <thread>

namespace vorn {

void SleepMs(uint32_t milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace vorn
