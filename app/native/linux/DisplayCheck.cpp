// X11: the display named by DISPLAY must open.
#include "app/DisplayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace kavrin {

// Returns the message to show when no X display can be reached, or nullopt when one opens; the
// test connection is closed again at once.
std::optional<std::string> MissingDisplayMessage() {
  const char* name = std::getenv("DISPLAY");
  const std::string prefix = "Kavrin needs an X display to show its window; none could be opened ";
  // An empty DISPLAY is treated the same as an unset one.
  if (name == nullptr || name[0] == '\0') return prefix + "(DISPLAY is not set).";
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return prefix + "(no X server answers at DISPLAY=" + name + ").";
  XCloseDisplay(display);
  return std::nullopt;
}

}  // namespace kavrin
