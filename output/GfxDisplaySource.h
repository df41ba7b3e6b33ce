// Where display records come from: the platform's monitors, or a fake in tests.
#pragma once

#include <vector>

#include "output/GfxDisplay.h"

namespace vorn {

class GfxDisplaySource {
 public:
  virtual ~GfxDisplaySource() = default;
  // Every monitor attached to the desktop, filled in but in no particular order.
  virtual std::vector<GfxDisplay> ListDisplays() = 0;
};

// The platform's monitors. Main thread only.
GfxDisplaySource& PlatformDisplaySource();

}  // namespace vorn
