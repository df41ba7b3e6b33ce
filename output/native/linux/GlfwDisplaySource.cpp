// The desktop's monitors as GLFW reports them.
#include <GLFW/glfw3.h>

#include "output/GfxDisplaySource.h"
#include "output/native/linux/GlfwLibrary.h"

namespace vorn {

namespace {

class GlfwDisplaySource : public GfxDisplaySource {
 public:
  // Returns an empty list when GLFW cannot be initialised. Each rectangle runs left, top, right,
  // bottom in desktop coordinates. Take a monitor at (1920, 0) with a 2560 x 1440 mode: it gives
  // {1920, 0, 4480, 1440}.
  std::vector<GfxDisplay> ListDisplays() override {
    std::vector<GfxDisplay> displays;
    if (!GlfwLibrary::Initialise()) return displays;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    GLFWmonitor* primary = glfwGetPrimaryMonitor();
    for (int i = 0; i < count; ++i) {
      GLFWmonitor* monitor = monitors[i];
      const GLFWvidmode* mode = glfwGetVideoMode(monitor);
      if (!mode) continue;  // no current mode: the monitor is not part of the desktop
      GfxDisplay display;
      display.primary = monitor == primary;
      const char* name = glfwGetMonitorName(monitor);
      display.deviceName = name ? name : "";
      // A missing or empty name leaves deviceName empty and names the monitor "Default Monitor".
      display.monitorName = name && *name ? name : "Default Monitor";
      // A refresh rate that is not positive is stored as 0.
      display.refreshRate = mode->refreshRate > 0 ? static_cast<uint32_t>(mode->refreshRate) : 0;
      int x = 0, y = 0;
      glfwGetMonitorPos(monitor, &x, &y);
      display.monitorRect = {x, y, x + mode->width, y + mode->height};
      int wx = 0, wy = 0, ww = 0, wh = 0;
      glfwGetMonitorWorkarea(monitor, &wx, &wy, &ww, &wh);
      // When GLFW reports a work area with no size, the whole monitor counts as the work area.
      display.workArea = ww > 0 && wh > 0 ? GfxRect{wx, wy, wx + ww, wy + wh} : display.monitorRect;
      display.width = static_cast<uint32_t>(mode->width);
      display.height = static_cast<uint32_t>(mode->height);
      float scaleX = 1.0f, scaleY = 1.0f;
      glfwGetMonitorContentScale(monitor, &scaleX, &scaleY);
      // Content scale is DPI / 96 already; the DPI itself is scale x 96.
      display.uiScale = scaleX > 0.0f ? scaleX : 1.0f;
      displays.push_back(display);
    }
    return displays;
  }
};

}  // namespace

// One source, made on first use, shared by every caller.
GfxDisplaySource& PlatformDisplaySource() {
  static GlfwDisplaySource source;
  return source;
}

}  // namespace vorn
