// The error flag helpers: a bounded drain (a lost context keeps reporting) and the logged check.
#include "vkgl/GLErrors.h"

#include <GL/glew.h>

#include "platform/Log.h"

namespace vorn::GLErrors {

void Drain() {
  // GL_CONTEXT_LOST is reported on every read, so the loop must end on its own.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

bool Failed() {
  const GLenum error = glGetError();
  if (error == GL_NO_ERROR) return false;
  VORN_WARN("Encountered OpenGL error: " << error);
  return true;
}

}  // namespace vorn::GLErrors
