// A test's own connection to the X server: real window geometry, pixels, and events a window
// manager or a user would send.
#pragma once

#include <cstdint>
#include <optional>

#include "output/GfxRect.h"

struct _XDisplay;

namespace vorn {

class GfxWindow;

class XServerProbe {
 public:
  XServerProbe();
  ~XServerProbe();
  XServerProbe(const XServerProbe&) = delete;
  XServerProbe& operator=(const XServerProbe&) = delete;

  bool IsOpen() const { return display_ != nullptr; }
  // The window's area in root coordinates, as the server has it.
  std::optional<GfxRect> Geometry(const GfxWindow& window);
  bool IsMapped(const GfxWindow& window);
  // 0xRRGGBB of one pixel of the window's contents.
  std::optional<uint32_t> Pixel(const GfxWindow& window, int x, int y);
  // What a window manager sends for the close button.
  void SendDeleteWindow(const GfxWindow& window);
  // What a window manager sets when it minimises (true) or restores (false) a window.
  void SetIconic(const GfxWindow& window, bool iconic);
  // A key press and release as the server would deliver them to the focused window.
  void SendKey(const GfxWindow& window, unsigned long keysym);
  // A pointer button press and release at a point of the window (buttons 4 to 7 are the wheels).
  void SendButton(const GfxWindow& window, unsigned int button, int x, int y);
  // The pointer moving to a point of the window.
  void SendMotion(const GfxWindow& window, int x, int y);
  void MoveResize(const GfxWindow& window, const GfxRect& rect);

 private:
  ::_XDisplay* display_ = nullptr;
};

}  // namespace vorn
