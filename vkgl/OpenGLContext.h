// The program's single hidden OpenGL 4.1 core context: made current by one thread at a time.
#pragma once

#include <memory>

namespace vorn {

class OpenGLContext {
 public:
  virtual ~OpenGLContext() = default;
  // True when the context is now current on the calling thread. Fails while another thread has it:
  // the owner must release it first.
  virtual bool MakeCurrent() = 0;
  // True when no context is current on the calling thread any more.
  virtual bool ReleaseCurrent() = 0;
  // True when this context is the calling thread's current context.
  virtual bool IsCurrent() = 0;
};

// Creates the context with GLEW's entry points loaded, or returns null. The driver probe runs on the
// first call only; its result is kept for the process. Not current on return (whatever was current
// on the calling thread before is not current either). Never logs: the caller reports the failure.
std::unique_ptr<OpenGLContext> CreateOpenGLContext();

}  // namespace vorn
