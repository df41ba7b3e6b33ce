// Makes the run's OpenGL context current for a scope on the calling thread.
#pragma once

#include "vkgl/OpenGLContext.h"

namespace kavrin {

// Makes the context current unless it is already, and releases it at the end of the scope only when this
// scope made it current. A null context does nothing.
class CurrentContext {
 public:
  explicit CurrentContext(vorn::OpenGLContext* context) : context_(context) {
    if (context_ && !context_->IsCurrent()) made_ = context_->MakeCurrent();
  }
  ~CurrentContext() {
    if (made_) context_->ReleaseCurrent();
  }
  CurrentContext(const CurrentContext&) = delete;
  CurrentContext& operator=(const CurrentContext&) = delete;

 private:
  vorn::OpenGLContext* context_;
  bool made_ = false;
};

}  // namespace kavrin
