// The check run after every plugin frame: the pending OpenGL error and every piece of state the
// plugin failed to restore.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kavrin {

struct GLCheckReport {
  bool noError = true;
  // One message per broken rule, in check order; the texture message repeats per target and unit.
  std::vector<std::string> violations;
  // Name of the pending OpenGL error; empty when there was none.
  std::string errorText;
  // The input textures handed to the plugin that no longer exist, in the order given.
  std::vector<uint32_t> deletedInputs;
};

// What the host handed the plugin for its frame, and expects back: the framebuffer it bound for drawing
// and reading, and the input textures.
struct HostGLObjects {
  uint32_t framebuffer = 0;
  std::span<const uint32_t> inputTextures;
};

// Found around the plugin's calls rather than in its OpenGL state; appended after the state rules.
inline constexpr const char* kContextChangedMessage = "FFGL API violation: Plugin changed the current OpenGL context.";

// Name of a glGetError value: "Invalid Enum" ... "Invalid Framebuffer Operation", "Unknown Error"
// for any other non-zero value, empty for no error.
const char* GLErrorName(unsigned error);

// Requires the context to be current. Reads (and so clears) the error flag once and leaves texture
// unit 0 active; every other state is left as found, violations included. The deleted-texture message
// repeats per deleted input.
GLCheckReport CheckGLState(const HostGLObjects& host);

}  // namespace kavrin
