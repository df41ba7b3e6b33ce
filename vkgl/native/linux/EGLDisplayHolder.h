// The process-wide EGL display the OpenGL context lives on, and the once-per-process driver probe.
#pragma once

#include <EGL/egl.h>

namespace vorn {

class EGLDisplayHolder {
 public:
  // The first access opens the display and runs the probe (thread-safe); later ones reuse the result.
  static const EGLDisplayHolder& Get();

  // EGL_NO_DISPLAY when none could be initialised. Kept initialised for the life of the process:
  // terminating it would take every context of the process with it.
  EGLDisplay Display() const { return display_; }
  // True when an OpenGL 4.1 core context could be made current and GLEW loaded its entry points.
  bool DriverReady() const { return ready_; }
  // A new OpenGL 4.1 core context without config or surface, or EGL_NO_CONTEXT.
  EGLContext CreateContext() const;

  EGLDisplayHolder(const EGLDisplayHolder&) = delete;
  EGLDisplayHolder& operator=(const EGLDisplayHolder&) = delete;

 private:
  EGLDisplayHolder();
  bool Probe() const;

  EGLDisplay display_ = EGL_NO_DISPLAY;
  bool ready_ = false;
};

}  // namespace vorn
