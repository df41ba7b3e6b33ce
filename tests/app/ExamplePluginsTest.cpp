// The example plugins on the real context: a few frames into a framebuffer, colours at chosen pixels,
// and the state check finding nothing left behind.
#include <GL/glew.h>

#include <array>

#include "app/FFGLCodes.h"
#include "app/GLStateGuard.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "tests/app/PluginTestSupport.h"

namespace kavrin {
namespace {

using test::ExamplePlugin;
using Pixel = std::array<int, 4>;

// The 64 x 48 target fixes the worked numbers below: eight gradient stripes are 8 pixels wide, and
// 16-pixel pixelate cells give four columns and three rows.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Storage is width x storageHeight, but only the first height rows are uploaded from rgba, so rgba
// must hold width * height * 4 bytes and any rows above height stay unwritten. The texture is
// unbound afterwards, so nothing is left bound when the plugin runs.
GLuint MakeTexture(int width, int height, int storageHeight, const std::vector<uint8_t>& rgba) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, storageHeight);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// Row-major RGBA bytes: the colour is repeated width * height times, with each channel cut to
// uint8_t.
std::vector<uint8_t> Solid(int width, int height, Pixel colour) {
  std::vector<uint8_t> out;
  for (int i = 0; i < width * height; ++i)
    for (int c : colour) out.push_back(static_cast<uint8_t>(c));
  return out;
}

// Tests call Load first, then Frame once per frame, then At or ExpectNear to read the 64 x 48
// RGBA8 target through framebuffer_.
class ExamplePluginsTest : public test::PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    glGenTextures(1, &target_);
    glBindTexture(GL_TEXTURE_2D, target_);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // The instance is released before the library it was created from. All GL objects, including
  // every texture made by Input, are deleted before the base fixture tears down.
  void TearDown() override {
    instance_.reset();
    library_.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &target_);
    for (GLuint t : inputs_) glDeleteTextures(1, &t);
    PluginHostTest::TearDown();
  }

  void Load(const std::string& name, uint32_t type) {
    library_ = LoadPluginLibrary(ExamplePlugin(name));
    ASSERT_NE(library_, nullptr);
    std::optional<FFGLInfo> info = library_->GetInfo();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->pluginType, type);
    instance_ = CreatePluginInstance(*library_, Context());
    ASSERT_NE(instance_, nullptr);
  }

  // The record is width, height, then a hardware width equal to width, a hardware height of
  // storageHeight, and the handle. For 64 x 48 in 64-row storage, a plugin must sample only the
  // lower 48/64 of the texture.
  FFGLTexture Input(int width, int height, int storageHeight, const std::vector<uint8_t>& rgba) {
    inputs_.push_back(MakeTexture(width, height, storageHeight, rgba));
    return {static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(width),
            static_cast<uint32_t>(storageHeight), inputs_.back()};
  }

  // One frame as the plugin pass runs it: framebuffer bound and cleared, resize, process, check.
  void Frame(std::span<const FFGLTexture> inputs) {
    // The framebuffer must be bound and the viewport set before Process, because the checks below
    // require the plugin to leave exactly this binding and viewport in place.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    instance_->Resize(kWidth, kHeight);
    instance_->Process(framebuffer_, inputs);
    std::vector<uint32_t> names;
    for (const FFGLTexture& input : inputs) names.push_back(input.handle);
    // The target framebuffer and every input texture are passed as the host's own objects, so the
    // check reports any other state the plugin left behind.
    const GLCheckReport report = CheckGLState(HostGLObjects{framebuffer_, names});
    EXPECT_TRUE(report.noError) << report.errorText;
    EXPECT_EQ(report.violations, std::vector<std::string>{});
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ((std::array<GLint, 4>{viewport[0], viewport[1], viewport[2], viewport[3]}),
              (std::array<GLint, 4>{0, 0, kWidth, kHeight}));
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(framebuffer_));
  }

  Pixel At(int x, int y) {
    uint8_t rgba[4] = {};
    // Read from framebuffer_ in GL window coordinates, where y counts up from the bottom row.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
  }

  // Each RGBA channel is compared separately, and a zero tolerance requires an exact byte.
  void ExpectNear(int x, int y, Pixel expected, int tolerance = 2) {
    const Pixel got = At(x, y);
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(got[c], expected[c], tolerance) << "pixel " << x << "," << y << " channel " << c;
  }

  std::unique_ptr<PluginLibrary> library_;
  std::unique_ptr<PluginInstance> instance_;
  GLuint target_ = 0;
  GLuint framebuffer_ = 0;
  std::vector<GLuint> inputs_;
};

TEST_F(ExamplePluginsTest, GradientRunsBetweenItsTwoColoursAndMoves) {
  Load("KavrinGradient", FFGLSource);
  ASSERT_EQ(library_->GetParameterCount(), 10u);
  // Still, first colour orange (RGBA), second green (hue a third, full saturation and brightness).
  const float values[] = {1.0f, 0.5f, 0.0f, 1.0f, 1.0f / 3.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
  for (uint32_t i = 0; i < 10; ++i) instance_->SetNumberValue(i, values[i]);
  for (int frame = 0; frame < 3; ++frame) Frame({});
  ExpectNear(0, 10, {255, 128, 0, 255}, 3);
  ExpectNear(kWidth - 1, 10, {0, 255, 0, 255}, 3);
  // The pixel centre at x 32 lies 32.5/64 ≈ 0.51 along the gradient, so red is about 255 × 0.49 ≈
  // 125 and green about 128 + 127 × 0.51 ≈ 192.
  ExpectNear(kWidth / 2, 40, {125, 191, 0, 255}, 4);

  instance_->SetNumberValue(9, 2.0f);  // stripes, 8 across
  Frame({});
  // With 8-pixel stripes, x 1 and 9 fall in the first half of a stripe and show the first colour,
  // while x 5 falls in the second half.
  ExpectNear(1, 0, {255, 128, 0, 255}, 0);
  ExpectNear(5, 0, {0, 255, 0, 255}, 0);
  ExpectNear(9, 0, {255, 128, 0, 255}, 0);

  instance_->SetNumberValue(8, 4.0f);  // moving with the host's time, which has not moved yet
  Frame({});
  const Pixel before = At(2, 0);
  ASSERT_TRUE(library_->TakesTime());
  // Only the host time changes between these two frames, so any difference at (2, 0) comes from
  // motion driven by time.
  instance_->SetTime(0.06);
  Frame({});
  EXPECT_NE(At(2, 0), before);
}

TEST_F(ExamplePluginsTest, PixelateFillsCellsFromTheirCentresAndDotsLeaveCornersClear) {
  Load("KavrinPixelate", FFGLEffect);
  // Red and green encode the texel; the texture is taller than the image it holds.
  std::vector<uint8_t> ramp;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c : {x * 4, y * 4, 50, 255}) ramp.push_back(static_cast<uint8_t>(c));
  const FFGLTexture input = Input(kWidth, kHeight, 64, ramp);
  // Cells are 16 pixels. Cell (0, 0) takes the texel at its centre (8, 8): 8 × 4 = 32 for both red
  // and green.
  instance_->SetNumberValue(0, 16.0f);
  for (int frame = 0; frame < 3; ++frame) Frame({&input, 1});
  ExpectNear(3, 5, {32, 32, 50, 255}, 0);
  ExpectNear(15, 15, {32, 32, 50, 255}, 0);
  // For x 20, the cell spans 16..31 with centre 24, giving red 96. For y 40, the cell spans 32..47
  // with centre 40, giving green 160. A plugin ignoring the 48/64 storage would sample other rows.
  ExpectNear(20, 40, {96, 160, 50, 255}, 0);
  ExpectNear(63, 47, {224, 160, 50, 255}, 0);

  instance_->SetNumberValue(1, 1.0f);  // dots
  Frame({&input, 1});
  // In dots mode, cell corners keep the cleared transparent black and only a cell's centre is
  // filled.
  ExpectNear(0, 0, {0, 0, 0, 0}, 0);
  ExpectNear(8, 8, {32, 32, 50, 255}, 0);
  ExpectNear(31, 16, {0, 0, 0, 0}, 0);
}

TEST_F(ExamplePluginsTest, CrossfadeMixesOrWipesItsTwoInputs) {
  Load("KavrinCrossfade", FFGLMixer);
  // The second input is 16 x 8 in 16-row storage, yet it is expected across the whole output, so
  // it must be sampled stretched.
  const FFGLTexture inputs[2] = {Input(kWidth, kHeight, kHeight, Solid(kWidth, kHeight, {255, 0, 0, 255})),
                                 Input(16, 8, 16, Solid(16, 8, {0, 0, 255, 255}))};
  instance_->SetNumberValue(0, 0.25f);
  for (int frame = 0; frame < 3; ++frame) Frame(inputs);
  // A mix of 0.25 gives red 255 × 0.75 ≈ 191 and blue 255 × 0.25 ≈ 64.
  ExpectNear(10, 10, {191, 0, 64, 255}, 1);
  ExpectNear(60, 40, {191, 0, 64, 255}, 1);

  instance_->SetNumberValue(1, 1.0f);  // wipe: the second input covers the left quarter
  Frame(inputs);
  ExpectNear(10, 10, {0, 0, 255, 255}, 0);
  // The wipe at 0.25 covers x 0..15, so x 10 is blue and x 20 is still red.
  ExpectNear(20, 10, {255, 0, 0, 255}, 0);
}

TEST_F(ExamplePluginsTest, NamesFitTheirSixteenBytes) {
  const struct {
    const char* library;
    const char* name;
    const char* id;
  } cases[] = {{"KavrinGradient", "Kavrin Gradient", "KGRD"},
               {"KavrinPixelate", "Kavrin Pixelate", "KPIX"},
               // Exactly 16 bytes: no terminating NUL in the record.
               {"KavrinCrossfade", "Kavrin Crossfade", "KXFD"}};
  for (const auto& c : cases) {
    std::unique_ptr<PluginLibrary> library = LoadPluginLibrary(ExamplePlugin(c.library));
    ASSERT_NE(library, nullptr);
    std::optional<FFGLInfo> info = library->GetInfo();
    ASSERT_TRUE(info.has_value());
    // "Kavrin Crossfade" is 6 + 1 + 9 = 16 bytes, filling the name field, so FFGLInfoName must
    // stop at 16 bytes rather than at a NUL.
    EXPECT_EQ(FFGLInfoName(*info), c.name);
    EXPECT_EQ(FFGLInfoUniqueId(*info), c.id);
  }
}

}  // namespace
}  // namespace kavrin
