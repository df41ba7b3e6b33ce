// The list of callables with work posted for the main thread, guarded by its lock.
#pragma once

#include <vector>

#include "threading/ObserverAsyncManager.h"
#include "threading/RecursiveLock.h"

namespace vorn {

class AsyncList {
 public:
  AsyncList() = default;
  AsyncList(const AsyncList&) = delete;
  AsyncList& operator=(const AsyncList&) = delete;

  // Adding an entry already listed does nothing.
  void Add(ObserverAsyncManager& entry);
  void Remove(ObserverAsyncManager& entry);
  bool Contains(const ObserverAsyncManager& entry) const;
  // Invokes every listed entry at most once, holding the lock; entries may add or remove entries meanwhile.
  void InvokeAll();
  // Held while the pending count and the membership change together.
  RecursiveLock& Lock() { return lock_; }

 private:
  mutable RecursiveLock lock_;
  std::vector<ObserverAsyncManager*> entries_;
};

}  // namespace vorn
