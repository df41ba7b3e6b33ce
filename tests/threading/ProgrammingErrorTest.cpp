// Misuse of the threading primitives stops the program with a message instead of corrupting state.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "threading/MainThread.h"
#include "threading/ReadWriteLock.h"
#include "threading/RecursiveLock.h"
#include "threading/Thread.h"
#include "tests/threading/ThreadingTestSupport.h"

namespace vorn {
namespace {

using testsupport::LambdaCallable;
using testsupport::LambdaTimer;

class StopsItself : public Thread {
 public:
  StopsItself() : Thread("StopsItself") {}
  void Run() override { Stop(100); }
};

class NoopObserver : public ObserverMainThread {
 public:
  void OnMessage(const Message&) override {}
};

TEST(ThreadingDeathTest, MisuseStopsTheProgram) {
  // The threadsafe style runs each death check by re-running the test program rather than forking
  // a process that may already hold threads, such as the main-thread singleton's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> misuse;
    const char* message;
  } cases[] = {
      {"leave without enter",
       [] {
         RecursiveLock lock;
         lock.Leave();
       },
       "RecursiveLock left"},
      {"leave from another thread",
       [] {
         RecursiveLock lock;
         lock.Enter();
         // The calling thread still holds the lock, so the Leave from the joined thread is a Leave
         // by a thread that does not own it.
         std::thread([&] { lock.Leave(); }).join();
       },
       "RecursiveLock left"},
      {"shared unlock without lock",
       [] {
         ReadWriteLock lock;
         lock.UnlockShared();
       },
       "shared unlock"},
      {"exclusive unlock by a reader",
       [] {
         ReadWriteLock lock;
         lock.LockShared();
         lock.UnlockExclusive();
       },
       "exclusive unlock"},
      {"exclusive unlock by another thread",
       [] {
         ReadWriteLock lock;
         lock.LockExclusive();
         std::thread([&] { lock.UnlockExclusive(); }).join();
       },
       "exclusive unlock"},
      {"read-write lock destroyed while held",
       [] {
         // The lambda returns with the shared hold still taken, so the lock's destructor runs
         // while held.
         ReadWriteLock lock;
         lock.LockShared();
       },
       "destroyed while it is held"},
      {"registered timer destroyed",
       [] {
         LambdaTimer timer;
         // The hour-scale period keeps the timer from firing; only its destruction while still
         // registered should stop the program.
         MainThread::Get().StartTimer(timer, 1000);
       },
       "ObserverTimer destroyed while registered"},
      {"callable destroyed with calls pending",
       [] {
         LambdaCallable callable([] {});
         callable.Post();
       },
       "AsyncCallable destroyed with calls pending"},
      {"thread stopped from itself",
       [] {
         // Run's own Stop(100) is the misuse; the outer Stop only joins if that call did not stop
         // the program.
         StopsItself thread;
         thread.Start();
         thread.Stop(Thread::Infinite);
       },
       "Thread stopped from itself"},
      {"observer added off the main thread",
       [] {
         // Touching the singleton here first makes this thread the creating, and so main, thread,
         // so the call from the new thread is off the main thread.
         MainThread::Get();
         NoopObserver observer;
         std::thread([&] { MainThread::Get().AddObserver(observer); }).join();
       },
       "AddObserver called outside the main thread"},
      {"run off the main thread",
       [] {
         MainThread::Get();
         std::thread([] { MainThread::Get().Run(); }).join();
       },
       "Run called outside the main thread"},
  };
  // Each misuse must end the program with a message matching the expected text; the case name
  // labels which one failed.
  for (const Case& c : cases) EXPECT_DEATH(c.misuse(), c.message) << c.name;
}

}  // namespace
}  // namespace vorn
