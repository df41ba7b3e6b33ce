// A client of a timer registry, called periodically on the thread that runs the registry.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorn {

class TimerRegistry;

// A timer record's place in its registry; the generation tells a reused slot from the old one.
struct TimerSlot {
  uint32_t index = 0;
  uint32_t generation = 0;
};

class ObserverTimer {
 public:
  ObserverTimer() = default;
  // Destroying a timer that is still registered stops the program: call StopTimer first.
  virtual ~ObserverTimer();
  ObserverTimer(const ObserverTimer&) = delete;
  ObserverTimer& operator=(const ObserverTimer&) = delete;

  virtual void OnTimer() = 0;
  bool IsRegistered() const { return registry_.load(std::memory_order_acquire) != nullptr; }

 private:
  friend class TimerRegistry;
  friend void StopTimer(ObserverTimer& timer);
  std::atomic<TimerRegistry*> registry_{nullptr};
  // Guarded by the registry's lock.
  TimerSlot slot_;
};

}  // namespace vorn
