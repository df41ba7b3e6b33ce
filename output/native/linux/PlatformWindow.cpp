// The platform window on Linux is a GLFW window placed among the desktop's monitors.
#include "output/GfxWindowFactory.h"
#include "output/native/linux/GfxWindowGlfw.h"

namespace vorn {

std::unique_ptr<GfxWindow> CreatePlatformWindow(const GfxRect& rect, const std::string& title, bool borderless,
                                                void* parent) {
  return GfxWindowGlfw::Create(rect, title, borderless, parent, PlatformDisplaySource());
}

}  // namespace vorn
