// The main-thread loop: timer firing and timer changes from callbacks and other threads, posted work,
// window messages and stopping.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "threading/MainThread.h"
#include "threading/TimerRegistry.h"
#include "tests/threading/ThreadingTestSupport.h"

namespace vorn {
namespace {

using testsupport::DeadlockGuard;
using testsupport::LambdaCallable;
using testsupport::LambdaTimer;
using testsupport::MainLoopTest;

constexpr int64_t kHour = 3'600'000'000'000;

using MainThreadLoop = MainLoopTest;

TEST_F(MainThreadLoop, PeriodZeroTimerFiresEveryIterationAndLongOneWaits) {
  LambdaTimer everyIteration;
  LambdaTimer hourly;
  main_.StartTimer(everyIteration, 0);
  main_.StartTimer(hourly, kHour);
  RunIterations(5);
  main_.StopTimer(everyIteration);
  main_.StopTimer(hourly);
  EXPECT_EQ(pump_.waits, 5);
  EXPECT_EQ(everyIteration.fired, 5);
  EXPECT_EQ(hourly.fired, 0);
  EXPECT_EQ(pump_.lastTimeoutNs, 10'000'000);
  EXPECT_EQ(main_.Timers().Size(), 0u);
}

TEST_F(MainThreadLoop, StopRequestedBeforeRunReturnsAtOnce) {
  LambdaTimer timer;
  main_.StartTimer(timer, 0);
  main_.RequestStop();
  main_.Run();
  main_.StopTimer(timer);
  EXPECT_EQ(timer.fired, 0);
  EXPECT_EQ(pump_.peeks, 0);
}

TEST_F(MainThreadLoop, WithoutPumpTheLoopSleepsAndStopsFromATimer) {
  main_.SetMessagePump(nullptr);
  LambdaTimer stopper;
  stopper.Set([&] {
    if (stopper.fired == 3) main_.RequestStop();
  });
  main_.StartTimer(stopper, 0);
  main_.Run();
  main_.StopTimer(stopper);
  EXPECT_EQ(stopper.fired, 3);
}

// Timers A, B, C (period 0, registered in that order) run three iterations; on its first firing one
// of them changes the table. Removal moves the last record into the hole, which must not make the
// loop skip or repeat a timer.
TEST_F(MainThreadLoop, TimerCallbacksMayStartAndStopTimers) {
  enum Action { StopSelf, StopOther, StartOther, RestartSelf };
  struct Case {
    const char* name;
    int actor;
    Action action;
    int other;
    int expected[4];  // A, B, C, D (D is only ever started by a callback)
  } cases[] = {
      {"B stops itself", 1, StopSelf, 0, {3, 1, 3, 0}},
      {"A stops itself", 0, StopSelf, 0, {1, 3, 3, 0}},
      {"B stops A (C moves into A's place)", 1, StopOther, 0, {1, 3, 3, 0}},
      {"A stops C before it ran", 0, StopOther, 2, {3, 3, 0, 0}},
      {"C stops B after it ran", 2, StopOther, 1, {3, 1, 3, 0}},
      {"A starts D", 0, StartOther, 3, {3, 3, 3, 2}},
      {"B restarts itself", 1, RestartSelf, 0, {3, 3, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LambdaTimer timers[4];
    timers[c.actor].Set([&, c] {
      if (timers[c.actor].fired != 1) return;
      switch (c.action) {
        case StopSelf: StopTimer(timers[c.actor]); break;
        case StopOther: StopTimer(timers[c.other]); break;
        case StartOther: StartTimer(timers[c.other], main_.Timers(), 0); break;
        case RestartSelf: StartTimer(timers[c.actor], main_.Timers(), 0); break;
      }
    });
    for (int i = 0; i < 3; ++i) main_.StartTimer(timers[i], 0);
    pump_.waits = 0;
    main_.ClearStopRequest();
    RunIterations(3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(timers[i].fired, c.expected[i]) << "timer " << i;
    for (LambdaTimer& timer : timers) StopTimer(timer);
    EXPECT_EQ(main_.Timers().Size(), 0u);
  }
}

// Another thread holds its own lock and starts a timer while a running timer's callback waits for that
// lock. Calling timers with the registry's lock held would deadlock here.
TEST_F(MainThreadLoop, OtherThreadStartsTimerWhileCallbackWaitsForItsLock) {
  DeadlockGuard guard("StartTimer from another thread while a timer callback runs");
  std::mutex appLock;
  std::atomic<bool> otherHoldsLock{false};
  std::atomic<bool> callbackEntered{false};
  std::atomic<bool> otherDone{false};
  LambdaTimer started;
  LambdaTimer busy;
  busy.Set([&] {
    callbackEntered = true;
    std::lock_guard<std::mutex> lock(appLock);
    if (otherDone) main_.RequestStop();
  });
  std::thread other([&] {
    std::lock_guard<std::mutex> lock(appLock);
    otherHoldsLock = true;
    while (!callbackEntered) std::this_thread::yield();
    StartTimer(started, main_.Timers(), kHour);
    otherDone = true;
  });
  // The first callback then blocks on the lock the other thread holds while it starts its timer.
  while (!otherHoldsLock) std::this_thread::yield();
  main_.StartTimer(busy, 0);
  main_.Run();
  other.join();
  EXPECT_TRUE(started.IsRegistered());
  EXPECT_EQ(main_.Timers().Size(), 2u);
  main_.StopTimer(busy);
  StopTimer(started);
}

// StopTimer from another thread returns only after a callback under way has finished, so the owner may
// destroy the timer right after it.
TEST_F(MainThreadLoop, StopFromAnotherThreadWaitsForRunningCallback) {
  DeadlockGuard guard("StopTimer waiting for a callback");
  std::atomic<bool> entered{false};
  std::atomic<bool> stopping{false};
  std::atomic<bool> finished{false};
  bool finishedWhenStopReturned = false;
  LambdaTimer timer;
  timer.Set([&] {
    entered = true;
    while (!stopping) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    finished = true;
  });
  LambdaTimer stopper;
  stopper.Set([&] {
    if (!timer.IsRegistered()) main_.RequestStop();
  });
  std::thread other([&] {
    while (!entered) std::this_thread::yield();
    stopping = true;
    StopTimer(timer);
    finishedWhenStopReturned = finished;
  });
  main_.StartTimer(timer, 0);
  main_.StartTimer(stopper, 0);
  main_.Run();
  other.join();
  main_.StopTimer(stopper);
  EXPECT_TRUE(finishedWhenStopReturned);
  EXPECT_EQ(timer.fired, 1);
}

TEST_F(MainThreadLoop, ThreePostsGiveThreeCallsInThreeIterationsInPostOrder) {
  std::vector<std::string> calls;
  LambdaCallable first([&] { calls.push_back("first@" + std::to_string(pump_.waits)); });
  LambdaCallable second([&] { calls.push_back("second@" + std::to_string(pump_.waits)); });
  std::thread render([&] {
    for (int i = 0; i < 3; ++i) first.Post();
    second.Post();
  });
  render.join();
  EXPECT_TRUE(main_.Async().Contains(first));
  EXPECT_EQ(first.PendingCount(), 3);
  RunIterations(5);
  EXPECT_EQ(calls, (std::vector<std::string>{"first@0", "second@0", "first@1", "first@2"}));
  EXPECT_EQ(first.PendingCount(), 0);
  EXPECT_FALSE(main_.Async().Contains(first));
  EXPECT_FALSE(main_.Async().Contains(second));
}

// Posts from another thread race with the removal after each last Call; none may be lost.
TEST_F(MainThreadLoop, PostsRacingWithRemovalAreNeverLost) {
  constexpr int kPosts = 3000;
  std::atomic<int> called{0};
  std::atomic<bool> posterDone{false};
  LambdaCallable callable([&] { ++called; });
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i) {
      callable.Post();
      if (i % 7 == 0) std::this_thread::yield();
    }
    posterDone = true;
  });
  int iterationsAfterDone = 0;
  pump_.onWait = [&](int) {
    if (!posterDone) return;
    // Each pending call needs one iteration; a lost post leaves the count stuck above zero.
    if ((callable.PendingCount() == 0 && !main_.Async().Contains(callable)) || ++iterationsAfterDone > 2 * kPosts)
      main_.RequestStop();
  };
  main_.Run();
  poster.join();
  EXPECT_EQ(called.load(), kPosts);
  EXPECT_EQ(callable.PendingCount(), 0);
  callable.CancelPending();
}

TEST_F(MainThreadLoop, CallMayPostAgainAndCancelLeavesTheList) {
  int calls = 0;
  LambdaCallable* self = nullptr;
  LambdaCallable callable([&] {
    // Re-posting from the Call is one more call in a later iteration.
    if (++calls == 1) self->Post();
  });
  self = &callable;
  callable.Post();
  RunIterations(4);
  EXPECT_EQ(calls, 2);

  callable.Post();
  callable.Post();
  callable.CancelPending();
  EXPECT_FALSE(main_.Async().Contains(callable));
  EXPECT_EQ(callable.PendingCount(), 0);
  main_.ClearStopRequest();
  pump_.waits = 0;
  RunIterations(2);
  EXPECT_EQ(calls, 2);
}

class RecordingObserver : public ObserverMainThread {
 public:
  void OnMessage(const Message& message) override {
    seen.push_back(message.wParam);
    if (onMessage) onMessage(message);
  }
  std::vector<int64_t> seen;
  std::function<void(const Message&)> onMessage;
};

Message KeyDown(int64_t key) {
  Message message;
  message.type = MessageType::KeyDown;
  message.wParam = key;
  return message;
}

TEST_F(MainThreadLoop, MessagesReachEveryObserverOnceThenDispatch) {
  RecordingObserver first;
  RecordingObserver second;
  RecordingObserver late;
  // The first observer leaves and adds another while a message is handled; the one after it must
  // still see that message, and the added one sees it too (it was not yet visited).
  first.onMessage = [&](const Message& m) {
    if (m.wParam == 2) {
      main_.RemoveObserver(first);
      main_.AddObserver(late);
    }
  };
  main_.AddObserver(first);
  main_.AddObserver(second);
  main_.AddObserver(second);
  for (int64_t key : {1, 2, 3}) pump_.queue.push_back(KeyDown(key));
  RunIterations(1);
  main_.RemoveObserver(second);
  main_.RemoveObserver(late);
  EXPECT_EQ(first.seen, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(second.seen, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(late.seen, (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(pump_.dispatched, (std::deque<int64_t>{1, 2, 3}));
  // All three messages in one batch, then one quiet iteration that waited.
  EXPECT_EQ(pump_.waits, 1);
}

TEST_F(MainThreadLoop, StopRequestedWhileMessagesWaitEndsAfterTheBatch) {
  RecordingObserver observer;
  LambdaTimer timer;
  observer.onMessage = [&](const Message& m) {
    if (m.wParam == 1) main_.RequestStop();
  };
  main_.AddObserver(observer);
  main_.StartTimer(timer, 0);
  for (int64_t key : {1, 2, 3}) pump_.queue.push_back(KeyDown(key));
  main_.Run();
  main_.RemoveObserver(observer);
  main_.StopTimer(timer);
  EXPECT_EQ(observer.seen, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(timer.fired, 1);
  EXPECT_EQ(pump_.waits, 0);
}

TEST(MainThreadIdentity, OnlyTheCreatingThreadIsMain) {
  MainThread& main = MainThread::Get();
  EXPECT_TRUE(main.IsMainThread());
  bool otherIsMain = true;
  std::thread other([&] { otherIsMain = main.IsMainThread(); });
  other.join();
  EXPECT_FALSE(otherIsMain);
}

}  // namespace
}  // namespace vorn
