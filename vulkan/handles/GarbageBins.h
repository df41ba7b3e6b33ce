// The engine's list of collection participants, without duplicates, walked in registration order.
#pragma once

#include <cstddef>
#include <vector>

#include "vulkan/handles/FrameTimeline.h"
#include "vulkan/handles/GarbageBin.h"
#include "threading/RecursiveLock.h"

namespace vorn {

class GarbageBins {
 public:
  GarbageBins() = default;
  // Bins still listed are let go so their destructors do not reach back into a destroyed list.
  ~GarbageBins();
  GarbageBins(const GarbageBins&) = delete;
  GarbageBins& operator=(const GarbageBins&) = delete;

  // Registering a bin already listed does nothing. A bin is listed in one list at a time.
  void Register(GarbageBin& bin);
  void Unregister(GarbageBin& bin);
  bool Contains(const GarbageBin& bin) const;
  size_t Size() const;

  // Call every bin in list order. The list lock is not held during the calls: each bin takes its own
  // lock, and a bin that allocates under its lock may start a reclamation step itself.
  void CollectAll();
  void ReclaimAll();

  // The frames in flight, for bins that must not destroy what a running frame may still use. The
  // engine drives it; left alone, every frame counts as finished.
  FrameTimeline& Timeline() { return timeline_; }
  const FrameTimeline& Timeline() const { return timeline_; }

 private:
  std::vector<GarbageBin*>& Snapshot(std::vector<GarbageBin*>& into) const;

  mutable RecursiveLock lock_;
  std::vector<GarbageBin*> bins_;
  FrameTimeline timeline_;
};

}  // namespace vorn
