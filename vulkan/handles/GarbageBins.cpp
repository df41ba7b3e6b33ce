// The garbage-bin list.
#include "vulkan/handles/GarbageBins.h"

#include <algorithm>

namespace vorn {

// Keeps a lock-guarded list of bin pointers, and each bin keeps a back pointer to the list it is
// in; Register, Unregister and both destructors keep the two sides in step. CollectAll and
// ReclaimAll copy the list under the lock and call the bins after releasing it, so a bin that
// registers, unregisters or collects again while being called does not disturb the walk. A bin's
// frame queries go through its back pointer and fall back to null or 0 once it is cleared.
GarbageBins::~GarbageBins() {
  ScopedLock lock(lock_);
  for (GarbageBin* bin : bins_) bin->bins_ = nullptr;
}

void GarbageBins::Register(GarbageBin& bin) {
  // Leaving the other list happens before this lock is taken, so two list locks are never held
  // together.
  if (bin.bins_ != nullptr && bin.bins_ != this) bin.bins_->Unregister(bin);
  ScopedLock lock(lock_);
  if (std::find(bins_.begin(), bins_.end(), &bin) == bins_.end()) bins_.push_back(&bin);
  bin.bins_ = this;
}

void GarbageBins::Unregister(GarbageBin& bin) {
  ScopedLock lock(lock_);
  bins_.erase(std::remove(bins_.begin(), bins_.end(), &bin), bins_.end());
  // The back pointer is cleared only when it names this list, so a bin that has since moved keeps
  // its new list.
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

std::vector<GarbageBin*>& GarbageBins::Snapshot(std::vector<GarbageBin*>& into) const {
  ScopedLock lock(lock_);
  into.assign(bins_.begin(), bins_.end());
  return into;
}

void GarbageBins::CollectAll() {
  // Kept per thread so the per-frame collection allocates nothing; a nested call (a bin whose Collect
  // ends up collecting again) gets a list of its own.
  thread_local std::vector<GarbageBin*> kept;
  thread_local bool inUse = false;
  std::vector<GarbageBin*> nested;
  std::vector<GarbageBin*>& bins = inUse ? nested : kept;
  const bool outermost = !inUse;
  inUse = true;
  for (GarbageBin* bin : Snapshot(bins)) bin->Collect();
  // Only the outermost call clears the flag; a nested call returning must not let a later call
  // reuse the list the outer walk is still going through.
  if (outermost) inUse = false;
}

void GarbageBins::ReclaimAll() {
  // A fresh vector each time, so it never shares storage with a collection walk that may be
  // running on this thread.
  std::vector<GarbageBin*> bins;
  for (GarbageBin* bin : Snapshot(bins)) bin->Reclaim();
}

GarbageBin::~GarbageBin() { LeaveBins(); }

const FrameTimeline* GarbageBin::Timeline() const { return bins_ != nullptr ? &bins_->Timeline() : nullptr; }

uint64_t GarbageBin::CurrentFrame() const { return bins_ != nullptr ? bins_->Timeline().Current() : 0; }

void GarbageBin::LeaveBins() {
  if (bins_ != nullptr) bins_->Unregister(*this);
}

}  // namespace vorn
