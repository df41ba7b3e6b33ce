/*
 * Releases one nesting level of a lock held by the calling thread.
 */
#include "framework/threading/RecursiveLock.h"

#include "platform/Fatal.h"

namespace vorn {

void RecursiveLock::Leave() {
  if (count_ == 0 || !IsHeldByCaller()) FatalError("RecursiveLock left by a thread that does not hold it");
  // The owner clears only at the outermost release.
  if (--count_ == 0) owner_.store(std::thread::id{}, std::memory_order_relaxed);
  mutex_.unlock();
}

}  // namespace vorn
