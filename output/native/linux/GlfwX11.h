// The few X11 calls GLFW does not offer, kept apart so Xlib's macros stay out of other files.
#pragma once

#include <cstdint>

struct GLFWwindow;

namespace vorn {

class GlfwX11 {
 public:
  // Solid background the X server paints before anything is presented.
  static void SetBackground(GLFWwindow* window, uint8_t r, uint8_t g, uint8_t b);
  // Stacking without focusing the window.
  static void Raise(GLFWwindow* window);
  static void Lower(GLFWwindow* window);
};

}  // namespace vorn
