// Reader-writer lock on one mutex and one condition variable; every release wakes all waiters to re-check.
#include "threading/ReadWriteLock.h"

#include <algorithm>

#include "platform/Log.h"

namespace vorn {

ReadWriteLock::ReadWriteLock() { readers_.reserve(8); }

ReadWriteLock::~ReadWriteLock() {
  // Both counts must be back at zero here: readers_ only empties when each thread's shared entries
  // are all released.
  VORN_EXPECTS(readers_.empty() && writerCount_ == 0, "ReadWriteLock destroyed while it is held");
}

// The pointer goes into readers_, so it is valid only until the vector next grows or shrinks;
// callers use it under mutex_ before changing readers_.
ReadWriteLock::Reader* ReadWriteLock::FindReader(std::thread::id thread) {
  auto it = std::find_if(readers_.begin(), readers_.end(), [&](const Reader& r) { return r.thread == thread; });
  return it == readers_.end() ? nullptr : &*it;
}

void ReadWriteLock::LockShared() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A thread that already reads is admitted even while writers wait.
    if (Reader* reader = FindReader(self)) {
      ++reader->count;
      return;
    }
    bool writerIsSelf = writerCount_ != 0 && writer_ == self;
    // waitingWriters_ blocks newcomers so that writers get in; the current writer may also read.
    if ((writerCount_ == 0 && waitingWriters_ == 0) || writerIsSelf) {
      readers_.push_back({self, 1});
      return;
    }
    changed_.wait(lock);
  }
}

void ReadWriteLock::UnlockShared() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex_);
  Reader* reader = FindReader(self);
  if (reader == nullptr) lock.unlock();
  VORN_EXPECTS(reader != nullptr, "ReadWriteLock shared unlock by a thread that holds no shared lock");
  if (--reader->count == 0) {
    readers_.erase(readers_.begin() + (reader - readers_.data()));
    // All waiters wake because readers and writers wait for different conditions on the one
    // variable.
    changed_.notify_all();
  }
}

void ReadWriteLock::LockExclusive() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex_);
  ++waitingWriters_;
  for (;;) {
    bool free = readers_.empty() && writerCount_ == 0;
    bool recursion = writerCount_ != 0 && writer_ == self;
    // Upgrade: if the caller is the only reader, it becomes the writer; with any second reader it
    // waits.
    bool upgrade = readers_.size() == 1 && readers_[0].thread == self && (writerCount_ == 0 || writer_ == self);
    if (free || recursion || upgrade) break;
    changed_.wait(lock);
  }
  --waitingWriters_;
  ++writerCount_;
  writer_ = self;
}

void ReadWriteLock::UnlockExclusive() {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool writer = writerCount_ != 0 && writer_ == std::this_thread::get_id();
  if (!writer) lock.unlock();
  VORN_EXPECTS(writer, "ReadWriteLock exclusive unlock by a thread that is not the writer");
  // writerCount_ counts recursive entries, so only the last release clears writer_ and wakes
  // waiters.
  if (--writerCount_ == 0) {
    writer_ = std::thread::id{};
    changed_.notify_all();
  }
}

uint32_t ReadWriteLock::WaitingWriters() {
  std::lock_guard<std::mutex> lock(mutex_);
  return waitingWriters_;
}

}  // namespace vorn
