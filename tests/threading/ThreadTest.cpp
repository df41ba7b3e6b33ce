// Threads: start, cooperative stop with a time limit, restart, names, start failure; and the program clock.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "threading/ProgramClock.h"
#include "threading/SetThreadName.h"
#include "threading/Thread.h"

namespace vorn {
namespace {

// Waits for the wake flag until asked to stop; counts its runs and how it ended.
class WaitingThread : public Thread {
 public:
  explicit WaitingThread(std::string name = "Waiter") : Thread(std::move(name)) {}
  ~WaitingThread() override { Stop(Infinite); }
  void Run() override {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
    seenName = buffer;
    started = true;
    while (!IsStopRequested()) WaitForWake(Infinite);
    ++runs;
    finished = true;
  }
  std::string seenName;
  std::atomic<bool> started{false};
  std::atomic<int> runs{0};
  bool finished = false;
};

TEST(ThreadTest, StopWakesAWaitingRunAndJoins) {
  WaitingThread thread("RenderThreadWithALongName");
  ASSERT_TRUE(thread.Start());
  while (!thread.started) std::this_thread::yield();
  EXPECT_TRUE(thread.IsRunning());
  // Run waits without a time limit, so only Stop's wake-up can end it.
  EXPECT_TRUE(thread.Stop(Thread::Infinite));
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(thread.finished);  // joined: Run's last write is visible
  EXPECT_EQ(thread.seenName, "RenderThreadWit");
}

TEST(ThreadTest, StopZeroReturnsFalseWithoutAskingThenRestartWorks) {
  WaitingThread thread;
  ASSERT_TRUE(thread.Start());
  while (!thread.started) std::this_thread::yield();
  EXPECT_FALSE(thread.Stop(0));
  EXPECT_FALSE(thread.IsStopRequested());
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_TRUE(thread.Stop(1000));
  EXPECT_TRUE(thread.Stop(1000)) << "stopping a stopped thread succeeds";

  // A second start must first join the finished one.
  thread.started = false;
  ASSERT_TRUE(thread.Start());
  while (!thread.started) std::this_thread::yield();
  EXPECT_FALSE(thread.IsStopRequested());
  EXPECT_TRUE(thread.Stop(Thread::Infinite));
  EXPECT_EQ(thread.runs.load(), 2);
}

// Ignores stop requests until released.
class StubbornThread : public Thread {
 public:
  StubbornThread() : Thread("Stubborn") {}
  ~StubbornThread() override {
    release = true;
    Stop(Infinite);
  }
  void Run() override {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::atomic<bool> release{false};
};

TEST(ThreadTest, StopTimesOutOnAThreadThatDoesNotReturn) {
  StubbornThread thread;
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.Stop(20));
  EXPECT_TRUE(thread.IsStopRequested());
  EXPECT_TRUE(thread.IsRunning());
  thread.release = true;
  EXPECT_TRUE(thread.Stop(Thread::Infinite));
  EXPECT_FALSE(thread.IsRunning());
}

// The system hands a finished thread's identifier to the next thread it creates. A restarted thread
// must not take its caller for itself because the caller now carries the identifier of its last run.
TEST(ThreadTest, StopRightAfterRestartFromAThreadWithTheOldIdentifier) {
  WaitingThread thread;
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.Stop(Thread::Infinite));
    // Usually gets the identifier of the run that just ended.
    std::thread caller([&] {
      ASSERT_TRUE(thread.Start());
      EXPECT_TRUE(thread.Stop(Thread::Infinite));
    });
    caller.join();
  }
  EXPECT_EQ(thread.runs.load(), 40);
}

TEST(ThreadTest, StopOfANeverStartedThreadSucceeds) {
  WaitingThread thread;
  EXPECT_TRUE(thread.Stop(0));
  EXPECT_FALSE(thread.IsRunning());
}

// Address space too small for a new thread's stack: Start must fail cleanly, not throw or stay "running".
TEST(ThreadDeathTest, StartFailureIsReportedAndNotLeftRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
        setrlimit(RLIMIT_AS, &limit);
        WaitingThread thread;
        bool started = thread.Start();
        std::fprintf(stderr, "started=%d running=%d\n", started, thread.IsRunning());
        std::_Exit(!started && !thread.IsRunning() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "started=0 running=0");
}

TEST(ProgramClockTest, CountsNanosecondsMonotonicallyFromStartUp) {
  int64_t previous = ProgramClock::NowNs();
  EXPECT_GE(previous, 0);
  for (int i = 0; i < 100000; ++i) {
    int64_t now = ProgramClock::NowNs();
    ASSERT_GE(now, previous);
    previous = now;
  }
  int64_t before = ProgramClock::NowNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int64_t elapsed = ProgramClock::NowNs() - before;
  EXPECT_GE(elapsed, 20'000'000);
  EXPECT_LT(elapsed, 20'000'000'000) << "not nanoseconds";
}

TEST(SetThreadNameTest, CutsAtFifteenBytesWithoutSplittingACharacter) {
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"Short", "Short"},
      {"ExactlyFifteen!", "ExactlyFifteen!"},
      {"SixteenCharacter", "SixteenCharacte"},
      // 14 ASCII bytes then a two-byte character: the character would straddle the limit.
      {"FourteenBytes_\xC3\xA9", "FourteenBytes_"},
  };
  for (const Case& c : cases) {
    std::string seen;
    std::thread named([&] {
      SetCurrentThreadName(c.name);
      char buffer[32] = {};
      pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
      seen = buffer;
    });
    named.join();
    EXPECT_EQ(seen, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vorn
