// The hidden OpenGL context on the software driver: version, hand-over between threads, real drawing.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "vkgl/GLEntryPoints.h"
#include "vkgl/OpenGLContext.h"

namespace vorn {
namespace {

// Runs fn on a new thread and returns its result once the thread has ended.
template <typename Fn>
bool OnOtherThread(Fn fn) {
  bool result = false;
  std::thread thread([&] { result = fn(); });
  thread.join();
  return result;
}

class OpenGLContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = CreateOpenGLContext();
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override {
    if (context_ && context_->IsCurrent()) context_->ReleaseCurrent();
  }
  std::unique_ptr<OpenGLContext> context_;
};

TEST_F(OpenGLContextTest, NotCurrentAfterCreationAndCurrentUntilReleased) {
  EXPECT_FALSE(context_->IsCurrent());
  ASSERT_TRUE(context_->MakeCurrent());
  EXPECT_TRUE(context_->IsCurrent());
  // Making it current again on the owning thread is harmless.
  EXPECT_TRUE(context_->MakeCurrent());
  EXPECT_TRUE(context_->IsCurrent());
  EXPECT_TRUE(context_->ReleaseCurrent());
  EXPECT_FALSE(context_->IsCurrent());
  // Releasing with nothing current still leaves nothing current.
  EXPECT_TRUE(context_->ReleaseCurrent());
  EXPECT_FALSE(context_->IsCurrent());
}

TEST_F(OpenGLContextTest, IsOpenGL41CoreOrLater) {
  ASSERT_TRUE(context_->MakeCurrent());
  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_TRUE(major > 4 || (major == 4 && minor >= 1)) << major << "." << minor;
  EXPECT_NE(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OpenGLContextTest, OneThreadAtATime) {
  ASSERT_TRUE(context_->MakeCurrent());
  EXPECT_FALSE(OnOtherThread([&] { return context_->MakeCurrent(); }));
  EXPECT_FALSE(OnOtherThread([&] { return context_->IsCurrent(); }));
  // The failed attempt did not take it from the owner.
  EXPECT_TRUE(context_->IsCurrent());
  ASSERT_TRUE(context_->ReleaseCurrent());

  // Once released, another thread takes it, and then the first thread is the one shut out.
  std::atomic<int> step{0};
  bool otherMade = false, otherIsCurrent = false, otherReleased = false;
  std::thread other([&] {
    otherMade = context_->MakeCurrent();
    otherIsCurrent = context_->IsCurrent();
    step = 1;
    while (step != 2) std::this_thread::yield();
    otherReleased = context_->ReleaseCurrent();
  });
  while (step != 1) std::this_thread::yield();
  EXPECT_FALSE(context_->MakeCurrent());
  EXPECT_FALSE(context_->IsCurrent());
  step = 2;
  other.join();
  EXPECT_TRUE(otherMade);
  EXPECT_TRUE(otherIsCurrent);
  EXPECT_TRUE(otherReleased);
  EXPECT_TRUE(context_->MakeCurrent());
}

TEST_F(OpenGLContextTest, SecondContextIsIndependentAndCreationLeavesNothingCurrent) {
  ASSERT_TRUE(context_->MakeCurrent());
  std::unique_ptr<OpenGLContext> second = CreateOpenGLContext();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(glGetString(GL_VERSION), nullptr);
  EXPECT_FALSE(context_->IsCurrent());
  EXPECT_FALSE(second->IsCurrent());
  // Each can be current on its own thread at the same time.
  ASSERT_TRUE(second->MakeCurrent());
  EXPECT_TRUE(OnOtherThread([&] {
    const bool made = context_->MakeCurrent();
    return made && context_->IsCurrent() && context_->ReleaseCurrent();
  }));
  EXPECT_TRUE(second->IsCurrent());
}

TEST_F(OpenGLContextTest, DestroyingTheCurrentContextLeavesNoneCurrent) {
  ASSERT_TRUE(context_->MakeCurrent());
  ASSERT_NE(glGetString(GL_VERSION), nullptr);
  context_.reset();
  // With no context current, GL calls do nothing and queries give nothing.
  EXPECT_EQ(glGetString(GL_VERSION), nullptr);
  // A fresh context reports not current, and the thread can take it: nothing stale is left behind.
  std::unique_ptr<OpenGLContext> next = CreateOpenGLContext();
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->IsCurrent());
  ASSERT_TRUE(next->MakeCurrent());
  EXPECT_TRUE(next->ReleaseCurrent());
}

TEST_F(OpenGLContextTest, ClearsAndReadsBackAFramebuffer) {
  ASSERT_TRUE(context_->MakeCurrent());
  constexpr int kSize = 8;
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kSize, kSize);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

  // Red everywhere, then green on the left half only: the pixels show where each clear landed.
  glViewport(0, 0, kSize, kSize);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, kSize / 2, kSize);
  glClearColor(0.0f, 1.0f, 0.0f, 0.5f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  std::vector<uint8_t> pixels(kSize * kSize * 4, 0xCD);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const uint8_t* p = &pixels[static_cast<size_t>((y * kSize + x) * 4)];
      const std::array<uint8_t, 4> expected =
          x < kSize / 2 ? std::array<uint8_t, 4>{0, 255, 0, 128} : std::array<uint8_t, 4>{255, 0, 0, 255};
      const std::array<uint8_t, 4> actual{p[0], p[1], p[2], p[3]};
      ASSERT_EQ(actual, expected) << "pixel " << x << "," << y;
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
}

TEST_F(OpenGLContextTest, MemoryObjectEntryPointsAndDeviceIdentifiers) {
  ASSERT_TRUE(context_->MakeCurrent());
  ASSERT_TRUE(HasDeviceIdentifierQueries());
  EXPECT_TRUE(HasMemoryObjectFdEntryPoints());
  GLint devices = 0;
  glGetIntegerv(GL_NUM_DEVICE_UUIDS_EXT, &devices);
  EXPECT_GE(devices, 1);
  std::array<GLubyte, GL_UUID_SIZE_EXT> driver{}, device{};
  glGetUnsignedBytevEXT(GL_DRIVER_UUID_EXT, driver.data());
  glGetUnsignedBytei_vEXT(GL_DEVICE_UUID_EXT, 0, device.data());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_NE(driver, (std::array<GLubyte, GL_UUID_SIZE_EXT>{}));
  EXPECT_NE(device, (std::array<GLubyte, GL_UUID_SIZE_EXT>{}));
}

}  // namespace
}  // namespace vorn
