// A connection of the test's own to the X server: finds a program's window, reads its pixels back and sends
// it what a user (XTest keys and mouse) or a window manager would.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

struct _XDisplay;

namespace vorn {

// Pixels are 0xRRGGBB; window coordinates, rows top to bottom.
//
// The pointer, the keyboard focus and the stacking of windows belong to the whole X server, and test
// programs run side by side: a probe holds a lock file for its display from construction to destruction, so
// tests that drive windows take turns (the constructor waits for the lock).
class XProbe {
 public:
  XProbe();
  ~XProbe();
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  bool IsOpen() const { return display_ != nullptr; }
  bool HasXTest() const;
  // A viewable top-level window with this exact name, waiting for it up to the limit; 0 when none appeared.
  // With a process id, only a window whose _NET_WM_PID names that process.
  unsigned long FindWindow(const std::string& title, std::chrono::milliseconds limit, long pid = 0);
  // Whether the window still exists.
  bool WindowExists(unsigned long window);
  // The window's name (WM_NAME) as the server has it now; empty when it has none.
  std::string WindowName(unsigned long window);
  // On top of every other window, so reading its pixels reads its own.
  void Raise(unsigned long window);
  // The window's contents as the server has them; empty when it cannot be read.
  std::vector<uint32_t> Capture(unsigned long window, int& width, int& height);
  std::optional<uint32_t> Pixel(unsigned long window, int x, int y);
  bool SavePng(unsigned long window, const std::string& path);

  // Focuses the window, then presses and releases the key as real input (XTest), with the modifier key
  // (a keysym such as XK_Control_L, or 0) held around it.
  void PressKey(unsigned long window, unsigned long keysym, unsigned long modifier = 0);
  // Types the text one key at a time (letters, digits and the punctuation of paths).
  void TypeText(unsigned long window, const std::string& text);
  // The pointer to a point of the window.
  void MoveMouse(unsigned long window, int x, int y);
  // Button 1 left, 3 right.
  void MouseButton(int button, bool down);
  // Move, press and release with a pause between, so the program sees each as a frame of its own.
  void Click(unsigned long window, int x, int y, int button = 1);
  // Press at `from`, `steps` moves spread over `duration` to `to`, release.
  void Drag(unsigned long window, int fromX, int fromY, int toX, int toY, int steps,
            std::chrono::milliseconds duration);

  // What a window manager sends for the close button.
  void SendDeleteWindow(unsigned long window);
  // What a window manager sets when it minimises (true) or restores (false) a window.
  void SetIconic(unsigned long window, bool iconic);
  void Resize(unsigned long window, int width, int height);

 private:
  ::_XDisplay* display_ = nullptr;
  int lock_ = -1;
};

// Writes RGB pixels (0xRRGGBB, rows top to bottom) as a PNG.
bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height);
// Writes RGBA bytes as a PNG.
bool WritePngRgba(const std::string& path, const uint8_t* rgba, int width, int height);

}  // namespace vorn
