// Async list: each pass re-scans from the start for the first entry not yet invoked, since
// an invocation may add or remove entries anywhere in the list.
#include "threading/AsyncList.h"

#include <algorithm>

namespace vorn {

void AsyncList::Add(ObserverAsyncManager& entry) {
  ScopedLock lock(lock_);
  if (std::find(entries_.begin(), entries_.end(), &entry) == entries_.end()) entries_.push_back(&entry);
}

void AsyncList::Remove(ObserverAsyncManager& entry) {
  ScopedLock lock(lock_);
  entries_.erase(std::remove(entries_.begin(), entries_.end(), &entry), entries_.end());
}

bool AsyncList::Contains(const ObserverAsyncManager& entry) const {
  ScopedLock lock(lock_);
  return std::find(entries_.begin(), entries_.end(), &entry) != entries_.end();
}

void AsyncList::InvokeAll() {
  ScopedLock lock(lock_);
  std::vector<ObserverAsyncManager*> visited;
  for (;;) {
    auto next = std::find_if(entries_.begin(), entries_.end(), [&](ObserverAsyncManager* e) {
      return std::find(visited.begin(), visited.end(), e) == visited.end();
    });
    if (next == entries_.end()) return;
    ObserverAsyncManager* entry = *next;
    visited.push_back(entry);
    entry->Invoke();
  }
}

}  // namespace vorn
