// Process-wide GLFW start-up: initialised once on the main thread, on first use.
#pragma once

namespace vorn {

class GlfwLibrary {
 public:
  // True when GLFW is usable (an X server was reached). The first call tries; a failure is logged
  // once and stays.
  static bool Initialise();
};

}  // namespace vorn
