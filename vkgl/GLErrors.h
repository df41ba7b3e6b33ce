// Reading OpenGL's error flag around our own calls, so an error is blamed on the call that raised it.
#pragma once

#include <cstdint>

namespace vorn::GLErrors {

// Clears every pending error without logging it: an error raised before a call is not the call's (a
// plugin may leave several; the state guard reads only one). Requires a current context.
void Drain();
// Reads the flag once. True when an error was pending, after the warning "Encountered OpenGL error: "
// followed by its code in decimal; the caller then logs the failure it stands for.
bool Failed();

}  // namespace vorn::GLErrors
