// Small helpers for the threading tests: timers and callables from lambdas, a scripted message pump,
// and a guard that turns a deadlock into a failed test instead of a hang.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "threading/AsyncCallable.h"
#include "threading/MainThread.h"
#include "threading/MessagePump.h"
#include "threading/ObserverTimer.h"

namespace vorn::testsupport {

class LambdaTimer : public ObserverTimer {
 public:
  explicit LambdaTimer(std::function<void()> onTimer = {}) : onTimer_(std::move(onTimer)) {}
  void OnTimer() override {
    ++fired;
    if (onTimer_) onTimer_();
  }
  void Set(std::function<void()> onTimer) { onTimer_ = std::move(onTimer); }
  int fired = 0;

 private:
  std::function<void()> onTimer_;
};

class LambdaCallable : public AsyncCallable {
 public:
  explicit LambdaCallable(std::function<void()> onCall) : onCall_(std::move(onCall)) {}
  void Call() override { onCall_(); }

 private:
  std::function<void()> onCall_;
};

// Hands out queued messages and counts the idle waits, which mark the end of each quiet loop iteration.
// Waiting does not sleep, so loops in tests run as fast as the machine allows.
class ScriptedPump : public MessagePump {
 public:
  bool PeekNext(Message& out) override {
    ++peeks;
    if (queue.empty()) return false;
    out = queue.front();
    queue.pop_front();
    return true;
  }
  void Dispatch(const Message& message) override { dispatched.push_back(message.wParam); }
  void WaitForMessages(int64_t timeoutNs) override {
    ++waits;
    lastTimeoutNs = timeoutNs;
    if (onWait) onWait(waits);
  }

  std::deque<Message> queue;
  std::deque<int64_t> dispatched;
  std::function<void(int)> onWait;
  int peeks = 0;
  int waits = 0;
  int64_t lastTimeoutNs = 0;
};

// Aborts the test program with a message when not disarmed in time: a deadlock fails instead of hanging.
class DeadlockGuard {
 public:
  explicit DeadlockGuard(const char* what, std::chrono::seconds limit = std::chrono::seconds(20))
      : thread_([this, what, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return disarmed_; })) {
            std::fprintf(stderr, "Deadlock suspected: %s\n", what);
            std::abort();
          }
        }) {}
  ~DeadlockGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      disarmed_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool disarmed_ = false;
  std::thread thread_;
};

// Runs the main loop with a scripted pump, leaving the singleton ready for the next test.
class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main_.ClearStopRequest();
    main_.SetMessagePump(&pump_);
  }
  void TearDown() override {
    main_.SetMessagePump(nullptr);
    main_.ClearStopRequest();
  }
  // Runs until the given number of quiet iterations has passed (or something else stops the loop).
  void RunIterations(int iterations) {
    pump_.onWait = [this, iterations](int waits) {
      if (waits >= iterations) main_.RequestStop();
    };
    main_.Run();
  }

  MainThread& main_ = MainThread::Get();
  ScriptedPump pump_;
};

}  // namespace vorn::testsupport
