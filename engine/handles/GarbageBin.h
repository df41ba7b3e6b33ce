// A manager that takes part in per-frame collection and in the reclamation step after a failed allocation.
#pragma once

namespace vorn {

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

 private:
  friend class GarbageBins;
  GarbageBins* bins_ = nullptr;
};

}  // namespace vorn
