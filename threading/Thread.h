// Base of the program's long-lived threads: start, cooperative stop with a time limit, interruptible waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "threading/RecursiveLock.h"

namespace vorn {

class Thread {
 public:
  // A Stop timeout that never runs out.
  static constexpr uint32_t Infinite = 0xFFFFFFFFu;

  explicit Thread(std::string name);
  // Stops with a 5 s limit. Subclasses should stop in their own destructor: by the time this one
  // runs, their members are gone while Run may still be using them.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread unless it is running. False (and logged) when the system cannot create it.
  bool Start();
  // Asks Run to return and waits up to timeoutMs for it. False when the time ran out first;
  // Stop(0) on a running thread returns false without asking. Calling it from the thread itself stops the program.
  bool Stop(uint32_t timeoutMs);
  bool IsStopRequested() const;
  bool IsRunning() const;
  const std::string& Name() const { return name_; }

 protected:
  // The thread's body; returns when IsStopRequested says so.
  virtual void Run() = 0;
  // For Run: sleeps up to timeoutMs or until Stop (or Wake) sets the wake flag; true when woken.
  // The flag is consumed. Call it without holding the wake lock.
  bool WaitForWake(uint32_t timeoutMs);
  // Sets the wake flag and wakes a waiting Run.
  void Wake();

 private:
  // What the operating-system thread touches after Run returns lives here, shared with it,
  // so a thread that had to be left behind never writes into a destroyed object.
  struct State {
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<std::thread::id> ownId{};
    RecursiveLock wakeLock;
    bool wakeFlag = false;
    std::condition_variable_any wakeCondition;
  };
  bool Join();

  std::string name_;
  std::thread thread_;
  std::shared_ptr<State> state_;
};

}  // namespace vorn
