// The OpenGL context on EGL: no config, no surface; the program draws only into framebuffer objects.
#pragma once

#include <EGL/egl.h>

#include "vkgl/OpenGLContext.h"

namespace vorn {

class OpenGLContextEGL : public OpenGLContext {
 public:
  // Takes ownership of the context; the display stays with EGLDisplayHolder.
  OpenGLContextEGL(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  // Leaves the calling thread with no current context when this one was current on it.
  ~OpenGLContextEGL() override;
  OpenGLContextEGL(const OpenGLContextEGL&) = delete;
  OpenGLContextEGL& operator=(const OpenGLContextEGL&) = delete;

  // The bound API is per thread, so each of these binds OpenGL first.
  bool MakeCurrent() override;
  bool ReleaseCurrent() override;
  bool IsCurrent() override;

 private:
  EGLDisplay display_;
  EGLContext context_;
};

}  // namespace vorn
