// The garbage-bin list.
#include "engine/handles/GarbageBins.h"

#include <algorithm>

namespace vorn {

// Clears the back pointer of each registered bin. A bin destroyed after this list then finds null
// in LeaveBins and does not call Unregister on a destroyed list.
GarbageBins::~GarbageBins() {
  ScopedLock lock(lock_);
  for (GarbageBin* bin : bins_) bin->bins_ = nullptr;
}

void GarbageBins::Register(GarbageBin& bin) {
  // A bin listed elsewhere leaves that list first, before this lock is taken, so two lists' locks
  // are never held together. Registering the same bin twice keeps one entry.
  if (bin.bins_ != nullptr && bin.bins_ != this) bin.bins_->Unregister(bin);
  ScopedLock lock(lock_);
  if (std::find(bins_.begin(), bins_.end(), &bin) == bins_.end()) bins_.push_back(&bin);
  bin.bins_ = this;
}

void GarbageBins::Unregister(GarbageBin& bin) {
  ScopedLock lock(lock_);
  bins_.erase(std::remove(bins_.begin(), bins_.end(), &bin), bins_.end());
  if (bin.bins_ == this) bin.bins_ = nullptr;
}

bool GarbageBins::Contains(const GarbageBin& bin) const {
  ScopedLock lock(lock_);
  return std::find(bins_.begin(), bins_.end(), &bin) != bins_.end();
}

size_t GarbageBins::Size() const {
  ScopedLock lock(lock_);
  return bins_.size();
}

// Returns a copy taken under the lock.
std::vector<GarbageBin*> GarbageBins::Snapshot() const {
  ScopedLock lock(lock_);
  return bins_;
}

// Collect and Reclaim run over that copy with the lock released. So a bin that registers or
// unregisters during the loop does not invalidate the iteration.
void GarbageBins::CollectAll() {
  for (GarbageBin* bin : Snapshot()) bin->Collect();
}

void GarbageBins::ReclaimAll() {
  for (GarbageBin* bin : Snapshot()) bin->Reclaim();
}

GarbageBin::~GarbageBin() { LeaveBins(); }

void GarbageBin::LeaveBins() {
  if (bins_ != nullptr) bins_->Unregister(*this);
}

}  // namespace vorn
