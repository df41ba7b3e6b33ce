// Thread start and stop. Linux has no safe way to kill a thread, so one that will not stop is left behind.
#include "threading/Thread.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "threading/SetThreadName.h"
#include "threading/Sleep.h"
#include "platform/Log.h"

namespace vorn {
namespace {

// Lets a condition variable wait on a RecursiveLock held once.
class LockAdapter {
 public:
  explicit LockAdapter(RecursiveLock& lock) : lock_(lock) {}
  void lock() { lock_.Enter(); }
  void unlock() { lock_.Leave(); }

 private:
  RecursiveLock& lock_;
};

}  // namespace

Thread::Thread(std::string name) : name_(std::move(name)), state_(std::make_shared<State>()) {}

Thread::~Thread() {
  if (Stop(5000)) return;
  // Killing a thread would leave locks and heaps in an unknown state; leave it running instead.
  if (state_->running) VORN_ERROR("Thread " << name_ << " did not stop in time, detaching it.");
  state_->running = false;
  if (thread_.joinable()) thread_.detach();
}

bool Thread::Start() {
  if (state_->running.exchange(true)) return true;
  state_->stopRequested = false;
  // The last run's identifier may already belong to another thread, which must not look like ours
  // to Stop before the new thread records its own.
  state_->ownId = std::thread::id{};
  {
    ScopedLock lock(state_->wakeLock);
    state_->wakeFlag = false;
  }
  // An earlier run has returned but was never joined.
  if (thread_.joinable() && !Join()) {
    state_->running = false;
    return false;
  }
  try {
    thread_ = std::thread([this, state = state_] {
      state->ownId = std::this_thread::get_id();
      SetCurrentThreadName(name_);
      Run();
      state->running = false;
    });
  } catch (const std::exception& e) {
    state_->running = false;
    VORN_ERROR("Failed starting thread " << name_ << ", " << e.what() << ".");
    return false;
  }
  return true;
}

bool Thread::Stop(uint32_t timeoutMs) {
  if (state_->running) {
    VORN_EXPECTS(state_->ownId.load() != std::this_thread::get_id(), "Thread stopped from itself while running");
    uint32_t left = timeoutMs;
    while (state_->running) {
      if (left == 0) return false;
      state_->stopRequested = true;
      Wake();
      uint32_t step = std::min<uint32_t>(left, 5);
      SleepMs(step);
      if (timeoutMs != Infinite) left -= step;
    }
  }
  return Join();
}

bool Thread::Join() {
  if (!thread_.joinable()) return true;
  try {
    thread_.join();
  } catch (const std::system_error& e) {
    VORN_ERROR("Failed joining thread " << name_ << ", " << e.what() << ".");
    return false;
  }
  return true;
}

bool Thread::IsStopRequested() const { return state_->stopRequested; }

bool Thread::IsRunning() const { return state_->running; }

bool Thread::WaitForWake(uint32_t timeoutMs) {
  ScopedLock held(state_->wakeLock);
  LockAdapter lock(state_->wakeLock);
  // The scoped lock above holds it once; the adapter lets the wait release and retake that one entry.
  auto woken = [&] { return state_->wakeFlag; };
  bool wasWoken = timeoutMs == Infinite
                      ? (state_->wakeCondition.wait(lock, woken), true)
                      : state_->wakeCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
  state_->wakeFlag = false;
  return wasWoken;
}

void Thread::Wake() {
  ScopedLock lock(state_->wakeLock);
  state_->wakeFlag = true;
  state_->wakeCondition.notify_all();
}

}  // namespace vorn
