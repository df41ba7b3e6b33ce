// Periodic timers in a generational slot map; due timers are called without the registry's lock held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "threading/ObserverTimer.h"
#include "threading/RecursiveLock.h"

namespace vorn {

class TimerRegistry {
 public:
  TimerRegistry() = default;
  // Timers still registered are let go, so their own destructors do not stop the program.
  ~TimerRegistry();
  TimerRegistry(const TimerRegistry&) = delete;
  TimerRegistry& operator=(const TimerRegistry&) = delete;

  // Registers the timer, first removing it from any registry; it is first due periodNs from now.
  // Any thread, including from inside a timer's callback.
  void Start(ObserverTimer& timer, int64_t periodNs);
  // Unregisters the timer. From another thread, waits for a callback of this timer that is under way,
  // so the timer may be destroyed afterwards; do not hold a lock that callback takes.
  void Stop(ObserverTimer& timer);
  // Calls every timer whose due time has come, at most once each, and sets its next due time to
  // nowNs + period. Callbacks may start and stop any timer, and other threads may do so meanwhile.
  void RunDue(int64_t nowNs);
  size_t Size() const;

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  struct Record {
    int64_t periodNs;
    ObserverTimer* timer;
    int64_t nextDueNs;
    uint32_t slot;
  };
  struct Slot {
    uint32_t generation = 0;
    uint32_t dense = kNone;
    uint32_t nextFree = kNone;
  };
  struct Due {
    uint32_t slot;
    uint32_t generation;
  };
  // Both under lock_.
  TimerSlot Insert(const Record& record);
  void Remove(TimerSlot slot);
  void RemoveLocked(ObserverTimer& timer);
  void WaitWhileFiring(const ObserverTimer& timer);

  mutable RecursiveLock lock_;
  std::vector<Slot> slots_;
  std::vector<Record> dense_;
  uint32_t freeHead_ = kNone;
  uint32_t freeTail_ = kNone;
  std::vector<Due> scratch_;

  // The timer whose callback is under way, so Stop from another thread can wait for it.
  std::mutex firingMutex_;
  std::condition_variable firingDone_;
  const ObserverTimer* firing_ = nullptr;
  std::thread::id firingThread_{};
};

// The registry is the main thread's timers (MainThread::Timers()) in the program.
void StartTimer(ObserverTimer& timer, TimerRegistry& registry, int64_t periodNs);
// Does nothing for a timer that is not registered.
void StopTimer(ObserverTimer& timer);

}  // namespace vorn
