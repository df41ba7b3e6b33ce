// Framebuffer creation over a shared image, with the status messages of every incomplete state.
#include "vkgl/VKGLFBO.h"

#include <GL/glew.h>

#include "platform/Log.h"
#include "vkgl/GLErrors.h"
#include "vkgl/GLPixelStore.h"

namespace vorn {

namespace {

// The bindings creation touches, put back afterwards: creation may run while other OpenGL work has
// its own bound.
struct BindingRestorer {
  // Records the 2D texture binding and the draw and read framebuffer bindings separately, because
  // Create binds GL_FRAMEBUFFER, which sets both framebuffer targets at once.
  BindingRestorer() {
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  }
  // Runs on every return from Create, failures included, so the caller's bindings come back even
  // after Create's own unbinds to 0.
  ~BindingRestorer() {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  }
  GLint texture = 0, draw = 0, read = 0;
};

// Null for a status without a name here, so the caller logs the raw number instead.
const char* StatusName(GLenum status) {
  switch (status) {
    case GL_FRAMEBUFFER_UNDEFINED: return "GL_FRAMEBUFFER_UNDEFINED (default framebuffer doesn't exist?)";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "GL_FRAMEBUFFER_UNSUPPORTED";
    default: return nullptr;
  }
}

}  // namespace

// The image is moved into `result` before anything can fail, so each early return destroys the
// half-built framebuffer and the image with it; names still 0 at that point are ignored by
// glDelete*.
std::unique_ptr<VKGLFBO> VKGLFBO::Create(std::unique_ptr<VKGLImage> image) {
  if (!image) return nullptr;
  std::unique_ptr<VKGLFBO> result(new VKGLFBO(std::move(image)));
  const BindingRestorer restorer;
  const GLsizei width = static_cast<GLsizei>(result->image_->Width());
  const GLsizei height = static_cast<GLsizei>(result->image_->Height());

  // Drains errors left by earlier work so they are not blamed on the depth texture's creation.
  GLErrors::Drain();
  glGenTextures(1, &result->depthTexture_);
  if (GLErrors::Failed() || result->depthTexture_ == 0) {
    VORN_ERROR("Failed creating VKGLFBO, generic opengl error while generating depth texture id.");
    return nullptr;
  }
  glBindTexture(GL_TEXTURE_2D, result->depthTexture_);
  {
    // A pixel unpack buffer left bound would turn the null pointer into an offset to upload from.
    const PixelStoreAtDefaults pixelStore;
    // A 16-bit depth texture of exactly the colour image's size, level 0 only; the null data
    // leaves its contents undefined.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
                 nullptr);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  if (GLErrors::Failed()) {
    VORN_ERROR("Failed creating VKGLFBO, opengl error while creating depth texture.");
    return nullptr;
  }

  glGenFramebuffers(1, &result->framebuffer_);
  if (GLErrors::Failed() || result->framebuffer_ == 0) {
    VORN_ERROR("Failed creating VKGLFBO, generic opengl error while generating fbo id.");
    return nullptr;
  }
  // Binding GL_FRAMEBUFFER binds both the draw and read targets; the restorer puts back each one
  // separately.
  glBindFramebuffer(GL_FRAMEBUFFER, result->framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, result->image_->Texture(), 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, result->depthTexture_, 0);
  const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
  // Makes colour attachment 0, the shared image, the only draw buffer.
  glDrawBuffers(1, &drawBuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // One check covers the binding, both attachments and the draw buffer call.
  if (GLErrors::Failed()) {
    VORN_ERROR("Failed creating VKGLFBO, opengl error while creating fbo.");
    return nullptr;
  }

  // The status is asked of the bound framebuffer, so it is bound again just for the check.
  glBindFramebuffer(GL_FRAMEBUFFER, result->framebuffer_);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    if (const char* name = StatusName(status)) {
      VORN_ERROR("Failed creating VKGLFBO, framebuffer status error: " << name);
    } else {
      VORN_ERROR("Failed creating VKGLFBO, framebuffer status error: " << status);
    }
    return nullptr;
  }
  return result;
}

// The framebuffer goes before the depth texture it references; image_ is destroyed after this
// body, so the colour texture also outlives the framebuffer.
VKGLFBO::~VKGLFBO() {
  glDeleteFramebuffers(1, &framebuffer_);
  glDeleteTextures(1, &depthTexture_);
}

}  // namespace vorn
