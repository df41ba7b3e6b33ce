// Posted work. The count and the list membership change together under the list's lock, so a Post
// racing with the removal after the last Call is never lost.
#include "threading/AsyncCallable.h"

#include "threading/MainThread.h"
#include "platform/Log.h"

namespace vorn {

AsyncCallable::AsyncCallable() : list_(MainThread::Get().Async()) {}

AsyncCallable::AsyncCallable(AsyncList& list) : list_(list) {}

AsyncCallable::~AsyncCallable() { VORN_EXPECTS(PendingCount() == 0, "AsyncCallable destroyed with calls pending"); }

void AsyncCallable::Post() {
  ScopedLock lock(list_.Lock());
  if (pending_.fetch_add(1, std::memory_order_acq_rel) == 0) list_.Add(*this);
}

void AsyncCallable::CancelPending() {
  ScopedLock lock(list_.Lock());
  list_.Remove(*this);
  pending_.store(0, std::memory_order_release);
}

void AsyncCallable::Invoke() {
  Call();
  ScopedLock lock(list_.Lock());
  // A callable cancelled from inside its own Call has nothing left to count down.
  if (pending_.load(std::memory_order_acquire) == 0) return;
  if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) list_.Remove(*this);
}

}  // namespace vorn
