// Timer registry. Due timers are collected under the lock and called after releasing it: a callback
// may change the table, and another thread may hold its own lock while it starts a timer.
#include "threading/TimerRegistry.h"

#include "threading/ObserverTimer.h"
#include "threading/ProgramClock.h"
#include "platform/Log.h"

namespace vorn {

TimerRegistry::~TimerRegistry() {
  ScopedLock lock(lock_);
  for (Record& record : dense_) record.timer->registry_.store(nullptr, std::memory_order_release);
}

TimerSlot TimerRegistry::Insert(const Record& record) {
  if (freeHead_ == kNone) {
    slots_.push_back(Slot{});
    freeHead_ = freeTail_ = static_cast<uint32_t>(slots_.size() - 1);
  }
  uint32_t index = freeHead_;
  Slot& slot = slots_[index];
  freeHead_ = slot.nextFree;
  if (freeHead_ == kNone) freeTail_ = kNone;
  ++slot.generation;
  slot.dense = static_cast<uint32_t>(dense_.size());
  slot.nextFree = kNone;
  Record stored = record;
  stored.slot = index;
  dense_.push_back(stored);
  return TimerSlot{index, slot.generation};
}

void TimerRegistry::Remove(TimerSlot handle) {
  if (handle.index >= slots_.size()) return;
  Slot& slot = slots_[handle.index];
  if (slot.generation != handle.generation || slot.dense == kNone) return;
  // The last record moves into the hole, so the dense order changes; RunDue never walks it while calling.
  uint32_t position = slot.dense;
  if (position + 1 != dense_.size()) {
    dense_[position] = dense_.back();
    slots_[dense_[position].slot].dense = position;
  }
  dense_.pop_back();
  slot.dense = kNone;
  slot.nextFree = kNone;
  if (freeTail_ == kNone) {
    freeHead_ = freeTail_ = handle.index;
  } else {
    slots_[freeTail_].nextFree = handle.index;
    freeTail_ = handle.index;
  }
}

void TimerRegistry::RemoveLocked(ObserverTimer& timer) {
  if (timer.registry_.load(std::memory_order_acquire) != this) return;
  Remove(timer.slot_);
  timer.slot_ = TimerSlot{};
  timer.registry_.store(nullptr, std::memory_order_release);
}

void TimerRegistry::Start(ObserverTimer& timer, int64_t periodNs) {
  TimerRegistry* previous = timer.registry_.load(std::memory_order_acquire);
  if (previous != nullptr && previous != this) {
    ScopedLock lock(previous->lock_);
    previous->RemoveLocked(timer);
  }
  ScopedLock lock(lock_);
  // Stop and insert under one lock so two threads restarting the same timer cannot leave two records.
  RemoveLocked(timer);
  timer.slot_ = Insert(Record{periodNs, &timer, ProgramClock::NowNs() + periodNs, 0});
  timer.registry_.store(this, std::memory_order_release);
}

void TimerRegistry::Stop(ObserverTimer& timer) {
  {
    ScopedLock lock(lock_);
    RemoveLocked(timer);
  }
  WaitWhileFiring(timer);
}

void TimerRegistry::WaitWhileFiring(const ObserverTimer& timer) {
  std::unique_lock<std::mutex> lock(firingMutex_);
  // The thread running the callback may stop its own timer; only other threads wait.
  if (firingThread_ == std::this_thread::get_id()) return;
  firingDone_.wait(lock, [&] { return firing_ != &timer; });
}

void TimerRegistry::RunDue(int64_t nowNs) {
  std::vector<Due> due;
  due.swap(scratch_);
  due.clear();
  {
    ScopedLock lock(lock_);
    for (const Record& record : dense_)
      if (nowNs >= record.nextDueNs) due.push_back(Due{record.slot, slots_[record.slot].generation});
  }
  for (const Due& entry : due) {
    ObserverTimer* timer = nullptr;
    {
      ScopedLock lock(lock_);
      // Skip a timer stopped (or stopped and started again) by an earlier callback or another thread.
      const Slot& slot = slots_[entry.slot];
      if (slot.generation != entry.generation || slot.dense == kNone) continue;
      Record& record = dense_[slot.dense];
      record.nextDueNs = nowNs + record.periodNs;
      timer = record.timer;
      // Marked while the lock is held: a Stop that follows sees the mark and waits for the callback.
      std::lock_guard<std::mutex> firing(firingMutex_);
      firing_ = timer;
      firingThread_ = std::this_thread::get_id();
    }
    timer->OnTimer();
    {
      std::lock_guard<std::mutex> firing(firingMutex_);
      firing_ = nullptr;
      firingThread_ = std::thread::id{};
    }
    firingDone_.notify_all();
  }
  scratch_.swap(due);
}

size_t TimerRegistry::Size() const {
  ScopedLock lock(lock_);
  return dense_.size();
}

void StartTimer(ObserverTimer& timer, TimerRegistry& registry, int64_t periodNs) { registry.Start(timer, periodNs); }

void StopTimer(ObserverTimer& timer) {
  if (TimerRegistry* registry = timer.registry_.load(std::memory_order_acquire)) registry->Stop(timer);
}

ObserverTimer::~ObserverTimer() { VORN_EXPECTS(!IsRegistered(), "ObserverTimer destroyed while registered"); }

}  // namespace vorn
