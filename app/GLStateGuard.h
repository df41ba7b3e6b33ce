// The check run after every plugin frame: the pending OpenGL error and every piece of state the
// plugin failed to restore.
#pragma once

#include <string>
#include <vector>

namespace kavrin {

struct GLCheckReport {
  bool noError = true;
  // One message per broken rule, in check order; the texture message repeats per target and unit.
  std::vector<std::string> violations;
  // Name of the pending OpenGL error; empty when there was none.
  std::string errorText;
};

// Name of a glGetError value: "Invalid Enum" ... "Invalid Framebuffer Operation", "Unknown Error"
// for any other non-zero value, empty for no error.
const char* GLErrorName(unsigned error);

// Requires the context to be current. Reads (and so clears) the error flag once and leaves texture
// unit 0 active; every other state is left as found, violations included.
GLCheckReport CheckGLState();

}  // namespace kavrin
