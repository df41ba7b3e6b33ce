// Display create infos from the enumerated monitors.
#include "output/GfxOutputTypeDisplay.h"

#include "output/GfxDisplayEnumeration.h"
#include "output/GfxOutputCreateInfoDisplay.h"

namespace vorn {

// Delegates to the test constructor with the platform's display source and window factory.
GfxOutputTypeDisplay::GfxOutputTypeDisplay() : GfxOutputTypeDisplay(PlatformDisplaySource(), CreatePlatformWindow) {}

// The display source is held by reference, so it must outlive this type.
GfxOutputTypeDisplay::GfxOutputTypeDisplay(GfxDisplaySource& displays, GfxWindowFactory windowFactory)
    : displays_(displays), windowFactory_(std::move(windowFactory)) {}

std::vector<std::unique_ptr<GfxOutputCreateInfo>> GfxOutputTypeDisplay::EnumerateCreateInfos(
    const GfxOutputTypeHandle& type) {
  std::vector<std::unique_ptr<GfxOutputCreateInfo>> infos;
  // One create info per enumerated display. Each starts with that monitor's rectangle as its
  // window rectangle and gets its own copy of the window factory.
  for (const GfxDisplay& display : EnumerateDisplays(displays_)) {
    auto info = std::make_unique<GfxOutputCreateInfoDisplay>();
    info->outputType = type;
    info->display = display;
    info->rect = display.monitorRect;
    info->windowFactory = windowFactory_;
    infos.push_back(std::move(info));
  }
  return infos;
}

}  // namespace vorn
