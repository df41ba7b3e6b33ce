// A manager that takes part in per-frame collection and in the reclamation step after a failed allocation.
#pragma once

#include <cstdint>

namespace vorn {

class FrameTimeline;
class GarbageBins;

class GarbageBin {
 public:
  GarbageBin() = default;
  // Leaves the list it is registered in, if it still is.
  virtual ~GarbageBin();
  GarbageBin(const GarbageBin&) = delete;
  GarbageBin& operator=(const GarbageBin&) = delete;

  // Once per frame and in a reclamation step: takes resources nobody refers to out of use.
  virtual void Collect() = 0;
  // Only in a reclamation step: frees memory kept for reuse.
  virtual void Reclaim() = 0;

 protected:
  // A manager calls this first in its own destructor, before tearing down what Collect and Reclaim use.
  void LeaveBins();
  // The frames in flight of the list this bin is in; null when it is in none (then nothing is in flight).
  const FrameTimeline* Timeline() const;
  // The tag for something let go now (see ColdList); 0 when the bin is in no list.
  uint64_t CurrentFrame() const;

 private:
  friend class GarbageBins;
  GarbageBins* bins_ = nullptr;
};

}  // namespace vorn
