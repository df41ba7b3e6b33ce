// Collection participants: they unregister on destruction so nobody collects a destroyed manager.
#include "engine/handles/GarbageBin.h"

#include "engine/handles/GarbageBins.h"

namespace vorn {

GarbageBin::~GarbageBin() { LeaveBins(); }

void GarbageBin::LeaveBins() {
  if (bins_ != nullptr) bins_->Unregister(*this);
}

}  // namespace vorn
