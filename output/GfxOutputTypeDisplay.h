// The display output type: one create info per monitor.
#pragma once

#include "output/GfxDisplaySource.h"
#include "output/GfxOutputType.h"
#include "output/GfxWindowFactory.h"

namespace vorn {

class GfxOutputTypeDisplay : public GfxOutputType {
 public:
  // The platform's monitors and windows.
  GfxOutputTypeDisplay();
  // Other monitors and windows (tests).
  GfxOutputTypeDisplay(GfxDisplaySource& displays, GfxWindowFactory windowFactory);

  // Main thread. In display enumeration order, each with the defaults for its monitor.
  std::vector<std::unique_ptr<GfxOutputCreateInfo>> EnumerateCreateInfos(const GfxOutputTypeHandle& type) override;

 private:
  GfxDisplaySource& displays_;
  GfxWindowFactory windowFactory_;
};

}  // namespace vorn
