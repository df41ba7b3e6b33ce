// Whether the window system can show Kavrin's window, asked before anything else is set up.
#pragma once

#include <optional>
#include <string>

namespace kavrin {

// Kavrin's exit code when no display can be opened (the shell sees 153). Apart from the codes of the
// run (-1 to -6), of OpenGL (-100) and of its identifiers (-102).
constexpr int kExitNoDisplay = -103;

// Nothing when a display server answers; otherwise the one line that tells the user why not.
std::optional<std::string> MissingDisplayMessage();

}  // namespace kavrin
