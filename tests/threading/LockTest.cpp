// The engine's locks: re-entry, writer precedence over new readers, upgrade, and mutual exclusion.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "threading/ReadWriteLock.h"
#include "threading/RecursiveLock.h"
#include "tests/threading/ThreadingTestSupport.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

// A blocked call is expected not to return within this time; it only delays the test, never decides speed.
constexpr auto kStillBlocked = 50ms;

TEST(RecursiveLockTest, ReentersAndExcludesOtherThreads) {
  RecursiveLock lock;
  lock.Enter();
  lock.Enter();
  EXPECT_TRUE(lock.IsHeldByCaller());
  std::atomic<bool> otherEntered{false};
  std::thread other([&] {
    ScopedLock held(lock);
    otherEntered = true;
  });
  lock.Leave();
  std::this_thread::sleep_for(kStillBlocked);
  EXPECT_FALSE(otherEntered) << "one Leave of two released the lock";
  lock.Leave();
  other.join();
  EXPECT_TRUE(otherEntered);
  EXPECT_FALSE(lock.IsHeldByCaller());
}

TEST(RecursiveLockTest, GuardsACounterAcrossThreads) {
  RecursiveLock lock;
  int64_t counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      ScopedLock outer(lock);
      ScopedLock inner(lock);
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
}

// Records the order in which threads got through their lock calls.
class Journal {
 public:
  void Add(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

TEST(ReadWriteLockTest, WaitingWriterAdmitsReentryButNotNewReaders) {
  testsupport::DeadlockGuard guard("reader re-entry while a writer waits");
  ReadWriteLock lock;
  Journal journal;
  lock.LockShared();

  std::thread writer([&] {
    lock.LockExclusive();
    journal.Add("writer");
    lock.UnlockExclusive();
  });
  while (lock.WaitingWriters() == 0) std::this_thread::yield();

  // The holder comes back for more while the writer waits: admitted at once, else this deadlocks.
  lock.LockShared();
  journal.Add("reentry");

  std::atomic<bool> newReaderIn{false};
  std::thread newReader([&] {
    lock.LockShared();
    newReaderIn = true;
    journal.Add("new reader");
    lock.UnlockShared();
  });
  std::this_thread::sleep_for(kStillBlocked);
  EXPECT_FALSE(newReaderIn) << "a new reader went ahead of a waiting writer";

  lock.UnlockShared();
  lock.UnlockShared();
  writer.join();
  newReader.join();
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"reentry", "writer", "new reader"}));
}

TEST(ReadWriteLockTest, SoleReaderUpgradesAndWriterReenters) {
  testsupport::DeadlockGuard guard("upgrade and writer re-entry");
  ReadWriteLock lock;
  lock.LockShared();
  lock.LockExclusive();  // upgrade: the only reader is the caller
  lock.LockExclusive();  // recursion
  lock.LockShared();     // the writer may read

  std::atomic<bool> readerIn{false};
  std::thread reader([&] {
    lock.LockShared();
    readerIn = true;
    lock.UnlockShared();
  });
  lock.UnlockShared();
  lock.UnlockExclusive();
  std::this_thread::sleep_for(kStillBlocked);
  EXPECT_FALSE(readerIn) << "admitted while the writer still held one level";
  // Back to a plain reader: other readers share with it.
  lock.UnlockExclusive();
  reader.join();
  EXPECT_TRUE(readerIn);
  lock.UnlockShared();
}

TEST(ReadWriteLockTest, WritersExcludeEachOtherAndReaders) {
  ReadWriteLock lock;
  int64_t a = 0;
  int64_t b = 0;
  std::atomic<int> tornReads{0};
  auto writer = [&] {
    for (int i = 0; i < 5000; ++i) {
      ScopedExclusiveLock held(lock);
      ++a;
      ++b;
    }
  };
  auto reader = [&] {
    for (int i = 0; i < 5000; ++i) {
      ScopedSharedLock held(lock);
      if (a != b) ++tornReads;
    }
  };
  std::thread w1(writer), w2(writer), r(reader);
  w1.join();
  w2.join();
  r.join();
  EXPECT_EQ(a, 10000);
  EXPECT_EQ(b, 10000);
  EXPECT_EQ(tornReads.load(), 0);
}

}  // namespace
}  // namespace vorn
