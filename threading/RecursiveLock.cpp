// Unlocking, where the owner check lives: leaving a lock this thread does not hold stops the program.
#include "threading/RecursiveLock.h"

#include "platform/Log.h"

namespace vorn {

void RecursiveLock::Leave() {
  // Owner first: the count belongs to the owner, so another thread must not read it.
  VORN_EXPECTS(IsHeldByCaller() && count_ != 0, "RecursiveLock left by a thread that does not hold it");
  if (--count_ == 0) owner_.store(std::thread::id{}, std::memory_order_relaxed);
  mutex_.unlock();
}

}  // namespace vorn
