// Work posted from any thread to run once on the main thread per Post.
#pragma once

#include <atomic>
#include <cstdint>

#include "threading/AsyncList.h"
#include "threading/ObserverAsyncManager.h"

namespace vorn {

class AsyncCallable : public ObserverAsyncManager {
 public:
  // Posts to the main thread's list.
  AsyncCallable();
  explicit AsyncCallable(AsyncList& list);
  // Destroying it with calls still pending stops the program: CancelPending first.
  ~AsyncCallable() override;
  AsyncCallable(const AsyncCallable&) = delete;
  AsyncCallable& operator=(const AsyncCallable&) = delete;

  // Any thread. Each Post leads to one Call, at most one per main-loop iteration.
  void Post();
  // Drops the calls not yet made and leaves the list.
  void CancelPending();
  int64_t PendingCount() const { return pending_.load(std::memory_order_acquire); }

  void Invoke() final;

 protected:
  virtual void Call() = 0;

 private:
  AsyncList& list_;
  std::atomic<int64_t> pending_{0};
};

}  // namespace vorn
