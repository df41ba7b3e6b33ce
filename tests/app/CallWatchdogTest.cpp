// The call watchdog on its own: a marked call held open on another thread is told once after the limit, with
// its plugin, code, instance and frame, and its return is told too; calls that come and go are never told.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/CallWatchdog.h"
#include "app/CurrentPluginCall.h"
#include "tests/support/ChildProcess.h"

namespace kavrin {
namespace {

using namespace std::chrono_literals;

// A thread inside one marked call until released.
class HeldCall {
 public:
  HeldCall(uint32_t code, uint64_t instance)
      : thread_([this, code, instance] {
          const PluginCallMarker marker("/plugins/libHeld.so", code, instance);
          std::unique_lock lock(mutex_);
          inside_ = true;
          changed_.notify_all();
          changed_.wait(lock, [this] { return released_; });
        }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return inside_; });
  }
  ~HeldCall() {
    Release();
    thread_.join();
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool inside_ = false;
  bool released_ = false;
  std::thread thread_;
};

struct Told {
  std::mutex mutex;
  std::vector<PluginCallInProgress> hangs;
  std::atomic<int> returns{0};
  size_t Hangs() {
    std::lock_guard lock(mutex);
    return hangs.size();
  }
};

TEST(CallWatchdog, AHeldCallIsToldOnceWithItsDetailsAndItsReturnToo) {
  Told told;
  CallWatchdog watchdog(
      0.05,
      [&](const PluginCallInProgress& call) {
        std::lock_guard lock(told.mutex);
        told.hangs.push_back(call);
      },
      [&] { ++told.returns; });
  SetPluginFrame(7);
  {
    HeldCall held(17, 42);
    const std::optional<PluginCallInProgress> seen = PluginCallOnOtherThread();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->code, 17u);
    EXPECT_EQ(seen->instance, 42u);
    EXPECT_FALSE(seen->mainThread);
    ASSERT_TRUE(vorn::WaitUntil([&] { return told.Hangs() == 1; }, 10s));
    // Still held well past the limit: told only once.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(told.Hangs(), 1u);
    EXPECT_EQ(told.returns.load(), 0);
    held.Release();
    EXPECT_TRUE(vorn::WaitUntil([&] { return told.returns.load() == 1; }, 10s));
  }
  SetPluginFrame(0);
  EXPECT_FALSE(PluginCallOnOtherThread().has_value());
  std::lock_guard lock(told.mutex);
  const PluginCallInProgress& call = told.hangs.front();
  EXPECT_EQ(call.pluginPath, "/plugins/libHeld.so");
  EXPECT_EQ(call.code, 17u);
  EXPECT_EQ(call.instance, 42u);
  EXPECT_EQ(call.frame, 7u);
  EXPECT_EQ(call.seconds, 0.05);
  EXPECT_EQ(HungCallMessage(call),
            "Plugin '/plugins/libHeld.so' hung: FFGL call code 17 (ProcessOpenGL), instance 42, frame 7 has not "
            "returned within 0.05 s.");
  EXPECT_EQ(NotRespondingTitle("Kavrin", call),
            "Kavrin - the plugin is not responding in ProcessOpenGL (FFGL call code 17), frame 7");
}

// Many short calls, nested as an instance call nests them, on several threads: none is ever told, and a limit
// of 0 starts no watching at all.
TEST(CallWatchdog, CallsThatReturnAreNeverTold) {
  for (const double limit : {0.25, 0.0}) {
    SCOPED_TRACE(limit);
    std::atomic<int> hangs{0};
    {
      CallWatchdog watchdog(limit, [&](const PluginCallInProgress&) { ++hangs; });
      std::vector<std::thread> threads;
      for (int t = 0; t < 3; ++t)
        threads.emplace_back([] {
          const auto until = std::chrono::steady_clock::now() + 600ms;
          while (std::chrono::steady_clock::now() < until) {
            const PluginCallMarker outer("/plugins/libShort.so", 17, 1);
            const PluginCallMarker inner("/plugins/libShort.so", 17, 1);
            std::this_thread::sleep_for(1ms);
          }
        });
      for (std::thread& thread : threads) thread.join();
    }
    EXPECT_EQ(hangs.load(), 0);
  }
  // With no limit a held call is not told either.
  std::atomic<int> hangs{0};
  {
    CallWatchdog watchdog(0.0, [&](const PluginCallInProgress&) { ++hangs; });
    HeldCall held(5, 0);
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(hangs.load(), 0);
}

}  // namespace
}  // namespace kavrin
