// The host's transfers under whatever pixel store a plugin left: inside the scope a read-back fills exactly
// its tightly packed buffer from the first pixel, and afterwards every setting and buffer binding is back.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vkgl/GLPixelStore.h"
#include "vkgl/OpenGLContext.h"

namespace vorn {
namespace {

struct Setting {
  GLenum name;
  GLint left, initial;
};

// What a plugin's sub-rectangle transfers leave behind.
constexpr Setting kLeft[] = {
    {GL_PACK_ROW_LENGTH, 4096, 0},  {GL_PACK_IMAGE_HEIGHT, 64, 0},  {GL_PACK_SKIP_ROWS, 3, 0},
    {GL_PACK_SKIP_PIXELS, 7, 0},    {GL_PACK_SKIP_IMAGES, 1, 0},    {GL_PACK_ALIGNMENT, 8, 4},
    {GL_UNPACK_ROW_LENGTH, 333, 0}, {GL_UNPACK_IMAGE_HEIGHT, 9, 0}, {GL_UNPACK_SKIP_ROWS, 2, 0},
    {GL_UNPACK_SKIP_PIXELS, 5, 0},  {GL_UNPACK_SKIP_IMAGES, 1, 0},  {GL_UNPACK_ALIGNMENT, 1, 4},
};

GLint Get(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

TEST(PixelStoreAtDefaults, TransfersInsideAreTightAndTheLeftStateComesBack) {
  std::unique_ptr<OpenGLContext> context = CreateOpenGLContext();
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(context->MakeCurrent());
  // A 3x2 target whose pixels tell their place: red is x * 80, green y * 100.
  GLuint texture = 0, framebuffer = 0, buffers[2] = {};
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 3, 2);
  std::vector<uint8_t> pixels;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) pixels.insert(pixels.end(), {uint8_t(x * 80), uint8_t(y * 100), 7, 255});
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[0]);
  glBufferData(GL_PIXEL_PACK_BUFFER, 64, nullptr, GL_STREAM_READ);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[1]);
  glBufferData(GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STREAM_DRAW);
  for (const Setting& s : kLeft) glPixelStorei(s.name, s.left);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // One guard pixel after the 24 bytes of the read-back: it must stay untouched.
  std::vector<uint8_t> read(3 * 2 * 4 + 4, 0xEE);
  {
    const PixelStoreAtDefaults scope;
    for (const Setting& s : kLeft) EXPECT_EQ(Get(s.name), s.initial) << std::hex << s.name;
    EXPECT_EQ(Get(GL_PIXEL_PACK_BUFFER_BINDING), 0);
    EXPECT_EQ(Get(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
    glReadPixels(0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    // And an upload from client memory (an unpack buffer would take the pointer as an offset).
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), read.begin()));
  EXPECT_EQ(read[24], 0xEE);
  EXPECT_EQ(read[27], 0xEE);
  for (const Setting& s : kLeft) EXPECT_EQ(Get(s.name), s.left) << std::hex << s.name;
  EXPECT_EQ(Get(GL_PIXEL_PACK_BUFFER_BINDING), static_cast<GLint>(buffers[0]));
  EXPECT_EQ(Get(GL_PIXEL_UNPACK_BUFFER_BINDING), static_cast<GLint>(buffers[1]));

  for (const Setting& s : kLeft) glPixelStorei(s.name, s.initial);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glDeleteBuffers(2, buffers);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  context->ReleaseCurrent();
}

}  // namespace
}  // namespace vorn
