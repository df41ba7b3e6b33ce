// The engine's lock: re-entrant, with an owner and entry count so misuse is caught at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vorn {

class RecursiveLock {
 public:
  RecursiveLock() = default;
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void Enter() {
    mutex_.lock();
    ++count_;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  // Leaving a lock the calling thread does not hold stops the program.
  void Leave();
  bool IsHeldByCaller() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

 private:
  std::recursive_mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  uint32_t count_ = 0;
};

class ScopedLock {
 public:
  explicit ScopedLock(RecursiveLock& lock) : lock_(lock) { lock_.Enter(); }
  ~ScopedLock() { lock_.Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  RecursiveLock& lock_;
};

}  // namespace vorn
