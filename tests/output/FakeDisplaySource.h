// Monitors made up by a test: no display server needed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "output/GfxDisplaySource.h"

namespace vorn {

class FakeDisplaySource : public GfxDisplaySource {
 public:
  explicit FakeDisplaySource(std::vector<GfxDisplay> displays) : displays_(std::move(displays)) {}

  // Builds a display whose work area is the monitor minus 40 pixels at the bottom, at 60 Hz. Width
  // and height come from the rectangle, and uiScale is dpi/96, so 144 DPI gives 1.5. The device
  // and monitor names are both set to the given name.
  static GfxDisplay Monitor(const std::string& name, const GfxRect& rect, bool primary = false, float dpi = 96.0f) {
    GfxDisplay display;
    display.primary = primary;
    display.deviceName = name;
    display.monitorName = name;
    display.monitorRect = rect;
    display.workArea = {rect.left, rect.top, rect.right, rect.bottom - 40};
    display.width = static_cast<uint32_t>(rect.right - rect.left);
    display.height = static_cast<uint32_t>(rect.bottom - rect.top);
    display.refreshRate = 60;
    display.uiScale = dpi / 96.0f;
    return display;
  }

  // Returns the displays in the order they were given, so any sorting seen by the tests happens in
  // the caller.
  std::vector<GfxDisplay> ListDisplays() override { return displays_; }

  std::vector<GfxDisplay> displays_;
};

}  // namespace vorn
