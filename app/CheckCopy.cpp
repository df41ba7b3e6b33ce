// Extra instances of a check run: their own targets, their frames and the read-back of their pixels.
#include "app/CheckCopy.h"

#include <GL/glew.h>

#include <algorithm>

#include "app/CheckRun.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "app/RenderPassFFGL.h"
#include "vkgl/GLPixelStore.h"

namespace kavrin {

// Saves the bound read framebuffer, binds the given one and reads attachment 0 as bytes into a
// bottom-up buffer. It then puts both bindings back and copies the rows into the image in reverse
// order.
RgbaImage ReadFramebuffer(uint32_t framebuffer, uint32_t width, uint32_t height) {
  // Rows of four-byte pixels are tightly packed at every alignment, so the defaults fill the buffer exactly.
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  {
    // Held only within these braces, so whatever it sets on the pixel store covers the read alone.
    const vorn::PixelStoreAtDefaults pixelStore;
    GLint readFramebuffer = 0, readBuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // Queried after the bind because the read buffer belongs to the bound framebuffer, so the
    // target's own setting is saved here. It is restored before the earlier framebuffer is bound
    // again.
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glReadBuffer(static_cast<GLenum>(readBuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  }
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(pixels.size());
  // OpenGL's rows start at the bottom.
  const size_t row = size_t{width} * 4;
  // With height 3 and width 2 (8-byte rows), image row 0 takes the bytes at offset 16, row 1 those
  // at 8 and row 2 those at 0.
  for (uint32_t y = 0; y < height; ++y) std::copy_n(&pixels[(height - 1 - y) * row], row, &image.rgba[y * row]);
  return image;
}

// The constructor is private, so a copy exists only with an instance. A failed instance returns
// null before any GL object is made, and the values are applied before the target.
std::unique_ptr<CheckCopy> CheckCopy::Create(PluginLibrary& library, vorn::OpenGLContext& context, uint32_t width,
                                             uint32_t height, const std::vector<ParameterSetting>& values) {
  std::unique_ptr<PluginInstance> instance = CreatePluginInstance(library, context, width, height);
  if (!instance) return nullptr;
  for (const ParameterSetting& value : values) ApplySetting(*instance, value);
  std::unique_ptr<CheckCopy> copy(new CheckCopy);
  copy->instance_ = std::move(instance);
  copy->MakeTarget(width, height);
  return copy;
}

CheckCopy::~CheckCopy() {
  // The instance first: it may still hold the target's name.
  instance_.reset();
  ReleaseTarget();
}

// glTexStorage2D fixes the texture's size, so a new size needs a new texture and framebuffer. The
// texture and draw framebuffer bound before are put back, and the recorded size tells Render when
// to call this again.
void CheckCopy::MakeTarget(uint32_t width, uint32_t height) {
  ReleaseTarget();
  GLint texture = 0, framebuffer = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  // A plugin that draws nothing leaves transparent black, as in the pass's framebuffer.
  const GLfloat clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  glClearBufferfv(GL_COLOR, 0, clear);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  width_ = width;
  height_ = height;
}

// Zeroing the names lets it run twice, first from MakeTarget and again from the destructor,
// without deleting a name twice.
void CheckCopy::ReleaseTarget() {
  if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
  if (texture_) glDeleteTextures(1, &texture_);
  framebuffer_ = texture_ = 0;
}

GLCheckReport CheckCopy::Render(uint32_t width, uint32_t height, const ClockReading& reading, TimeUnit unit,
                                std::span<const FFGLTexture> inputs) {
  if (width != width_ || height != height_) MakeTarget(width, height);
  // GL_FRAMEBUFFER below binds both read and draw, so both are saved here and restored one by one.
  // The input handles go to CheckGLState as host objects beside the target.
  GLint read = 0, draw = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  instance_->Resize(width, height);
  SendClockReading(*instance_, reading, unit);
  instance_->Process(framebuffer_, inputs);
  std::vector<uint32_t> textures;
  for (const FFGLTexture& input : inputs) textures.push_back(input.handle);
  GLCheckReport check = CheckGLState(HostGLObjects{framebuffer_, textures});
  if (instance_->TakeContextChanged()) check.violations.emplace_back(kContextChangedMessage);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
  return check;
}

// Reads at the size the target was last made, that of the last Render or of Create.
RgbaImage CheckCopy::Read() const { return ReadFramebuffer(framebuffer_, width_, height_); }

}  // namespace kavrin
