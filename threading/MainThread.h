// The main thread's dispatcher: runs timers, posted work and window messages until a stop is requested.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "threading/AsyncList.h"
#include "threading/MessagePump.h"
#include "threading/ObserverMainThread.h"
#include "threading/TimerRegistry.h"

namespace vorn {

class MainThread {
 public:
  // Created on first use, which must happen on the main thread: that thread is recorded as the main one.
  static MainThread& Get();

  bool IsMainThread() const { return std::this_thread::get_id() == mainThreadId_; }
  // Stops the program when the caller is not the main thread.
  void RequireMainThread(const char* operation) const;

  // Main thread only. Returns at once when a stop was requested; otherwise loops until one is.
  void Run();
  // Run returns after the current iteration.
  void RequestStop() { stopRequested_.store(true, std::memory_order_release); }
  bool IsStopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
  // Lets Run loop again after an earlier stop (a process that runs several loops, such as the tests).
  void ClearStopRequest() { stopRequested_.store(false, std::memory_order_release); }

  // Main thread only; adding an observer twice has no effect.
  void AddObserver(ObserverMainThread& observer);
  void RemoveObserver(ObserverMainThread& observer);

  // The window layer's message queue; null (the default) means no windows and a plain idle sleep.
  // Main thread only.
  void SetMessagePump(MessagePump* pump);

  TimerRegistry& Timers() { return timers_; }
  AsyncList& Async() { return async_; }
  // Start and stop in the main thread's registry; any thread.
  void StartTimer(ObserverTimer& timer, int64_t periodNs) { timers_.Start(timer, periodNs); }
  void StopTimer(ObserverTimer& timer) { timers_.Stop(timer); }

 private:
  MainThread();
  void PumpMessages(bool& anyMessage);

  std::vector<ObserverMainThread*> observers_;
  std::thread::id mainThreadId_;
  AsyncList async_;
  TimerRegistry timers_;
  std::atomic<bool> stopRequested_{false};
  MessagePump* pump_ = nullptr;
};

}  // namespace vorn
