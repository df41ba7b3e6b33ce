// A reader-writer lock that lets a thread re-enter as reader or writer and upgrade when it is the only reader.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn {

class ReadWriteLock {
 public:
  ReadWriteLock();
  // Destroying the lock while anyone holds it stops the program.
  ~ReadWriteLock();
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;

  // A thread already reading is admitted at once; a new reader waits while a writer holds or waits,
  // so writers are not starved (unless the writer is the caller itself).
  void LockShared();
  // Unlocking without holding a shared lock stops the program.
  void UnlockShared();
  // Recursive for the writer; a thread that is the only reader upgrades.
  void LockExclusive();
  // Only the writer may unlock; anyone else stops the program.
  void UnlockExclusive();
  // Threads waiting in LockExclusive (for diagnostics and tests).
  uint32_t WaitingWriters();

 private:
  struct Reader {
    std::thread::id thread;
    uint32_t count;
  };
  Reader* FindReader(std::thread::id thread);

  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t waitingWriters_ = 0;
  std::thread::id writer_{};
  uint32_t writerCount_ = 0;
  std::vector<Reader> readers_;
};

class ScopedSharedLock {
 public:
  explicit ScopedSharedLock(ReadWriteLock& lock) : lock_(lock) { lock_.LockShared(); }
  ~ScopedSharedLock() { lock_.UnlockShared(); }
  ScopedSharedLock(const ScopedSharedLock&) = delete;
  ScopedSharedLock& operator=(const ScopedSharedLock&) = delete;

 private:
  ReadWriteLock& lock_;
};

class ScopedExclusiveLock {
 public:
  explicit ScopedExclusiveLock(ReadWriteLock& lock) : lock_(lock) { lock_.LockExclusive(); }
  ~ScopedExclusiveLock() { lock_.UnlockExclusive(); }
  ScopedExclusiveLock(const ScopedExclusiveLock&) = delete;
  ScopedExclusiveLock& operator=(const ScopedExclusiveLock&) = delete;

 private:
  ReadWriteLock& lock_;
};

}  // namespace vorn
