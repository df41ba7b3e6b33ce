// EGL implementation of the hidden OpenGL context and its factory.
#include "vkgl/native/linux/OpenGLContextEGL.h"

#include "vkgl/native/linux/EGLDisplayHolder.h"

namespace vorn {

OpenGLContextEGL::~OpenGLContextEGL() {
  if (IsCurrent()) ReleaseCurrent();
  eglDestroyContext(display_, context_);
}

bool OpenGLContextEGL::MakeCurrent() {
  // EGL refuses (EGL_BAD_ACCESS) while another thread has the context current.
  return eglBindAPI(EGL_OPENGL_API) == EGL_TRUE &&
         eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

bool OpenGLContextEGL::ReleaseCurrent() {
  return eglBindAPI(EGL_OPENGL_API) == EGL_TRUE &&
         eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
}

bool OpenGLContextEGL::IsCurrent() {
  return eglBindAPI(EGL_OPENGL_API) == EGL_TRUE && eglGetCurrentContext() == context_;
}

std::unique_ptr<OpenGLContext> CreateOpenGLContext() {
  const EGLDisplayHolder& holder = EGLDisplayHolder::Get();
  if (!holder.DriverReady()) return nullptr;
  EGLContext context = holder.CreateContext();
  if (context == EGL_NO_CONTEXT) return nullptr;
  auto result = std::make_unique<OpenGLContextEGL>(holder.Display(), context);
  // A context that cannot be made current is of no use to anyone.
  if (!result->MakeCurrent()) return nullptr;
  if (!result->ReleaseCurrent()) return nullptr;
  return result;
}

}  // namespace vorn
