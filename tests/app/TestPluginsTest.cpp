// The drawing test plugins through the host and the state check, so tests of the plugin pass can rely
// on them: each piece DirtyState is told to leave dirty shows up as exactly its violation, and the
// effect, source and mixer variants draw what they promise and leave nothing behind.
#include <GL/glew.h>

#include <array>

#include "app/FFGLRecords.h"
#include "app/GLStateGuard.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "tests/app/PluginTestSupport.h"

namespace kavrin {
namespace {

// Puts the context back to what the host expects between cases, so each case's report holds only
// the violations its own plugin run left behind. It unbinds every listed texture target on every
// unit, unbinds the buffers and the vertex array, and resets raster, blend, depth and mask state.
void ResetToHostDefaults() {
  glUseProgram(0);
  GLint units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  const GLenum targets[] = {GL_TEXTURE_1D,
                            GL_TEXTURE_2D,
                            GL_TEXTURE_3D,
                            GL_TEXTURE_1D_ARRAY,
                            GL_TEXTURE_2D_ARRAY,
                            GL_TEXTURE_RECTANGLE,
                            GL_TEXTURE_CUBE_MAP,
                            GL_TEXTURE_CUBE_MAP_ARRAY,
                            GL_TEXTURE_BUFFER,
                            GL_TEXTURE_2D_MULTISAMPLE,
                            GL_TEXTURE_2D_MULTISAMPLE_ARRAY};
  // The unit count comes from the driver. With 32 units, for example, this makes 32 × 11 unbind
  // calls.
  for (GLint unit = 0; unit < units; ++unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    for (GLenum target : targets) glBindTexture(target, 0);
  }
  // Unit 0 is made active again after the loop; otherwise the last unit would stay active and the
  // next check would report an active texture unit that was never reset.
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(0);
  for (GLenum target : {GL_ARRAY_BUFFER, GL_DRAW_INDIRECT_BUFFER, GL_PIXEL_PACK_BUFFER, GL_PIXEL_UNPACK_BUFFER,
                        GL_TRANSFORM_FEEDBACK_BUFFER, GL_UNIFORM_BUFFER})
    glBindBuffer(target, 0);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glDisable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // glGetError returns one flag per call, so it is drained until empty; an error left by the
  // invalidOperation case would otherwise show up in the next case's report.
  while (glGetError() != GL_NO_ERROR) {
  }
}

class TestPluginsTest : public test::PluginHostTest {};

TEST_F(TestPluginsTest, DirtyStateGivesTheViolationOfEachChosenPiece) {
  std::unique_ptr<PluginLibrary> library = LoadPluginLibrary(test::TestPlugin("DirtyState"));
  ASSERT_NE(library, nullptr);
  std::unique_ptr<PluginInstance> instance = CreatePluginInstance(*library, Context());
  ASSERT_NE(instance, nullptr);
  // An 8×8 RGBA8 texture is attached as the only colour target. The plugin clears it, and the
  // green it leaves is read back after each case.
  GLuint target = 0, framebuffer = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);

  // This violation is given once for each texture left bound. Two bound units give it twice, and
  // three targets give it three times.
  const std::string textures = "FFGL API violation: Plugin doesn't unbind it's textures.";
  const struct Case {
    std::string state;
    std::vector<std::string> violations;
    std::string error;
  } cases[] = {
      {"", {}, ""},
      {"program", {"FFGL API violation: Plugin doesn't reset shader program."}, ""},
      {"activeTexture:5", {"FFGL API violation: Plugin doesn't reset active texture unit."}, ""},
      {"texture:2d:0,texture:2d:3", {textures, textures}, ""},
      {"texture:cubeMap:0,texture:2d:1,texture:2dMultisampleArray:2", {textures, textures, textures}, ""},
      {"elementArrayBuffer",
       {"FFGL api violation: Plugin doesn't unbind it's element array buffer.",
        "FFGL api violation: Plugin doesn't unbind it's vertex array object."},
       ""},
      {"uniformBuffer,blend,blendSrcRgb",
       {"FFGL api violation: Plugin doesn't unbind it's uniform buffer buffer.",
        "FFGL api violation: Plugin doesn't reset the blend mode.",
        "FFGL api violation: Plugin doesn't reset the rgb blend source."},
       ""},
      {"depthMask,colorMask,polygonMode",
       {"FFGL api violation: Plugin doesn't reset the polygon mode.",
        "FFGL api violation: Plugin doesn't reset the depth write mask.",
        "FFGL api violation: Plugin doesn't reset the color write mask."},
       ""},
      {"invalidOperation", {}, "Invalid Operation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // The text parameter chooses; the plugin clears to green first.
    instance->SetTextValue(0, c.state);
    // The test's framebuffer is bound again before each run, so the plugin always draws into it,
    // whatever the previous case left behind.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    instance->Resize(8, 8);
    instance->Process(framebuffer, {});
    // The framebuffer is passed as the host's own object, so its binding is not counted against
    // the plugin; there are no inputs.
    const GLCheckReport report = CheckGLState(HostGLObjects{framebuffer, {}});
    EXPECT_EQ(report.violations, c.violations);
    EXPECT_EQ(report.noError, c.error.empty());
    EXPECT_EQ(report.errorText, c.error);
    uint8_t pixel[4] = {};
    // The green byte of the centre pixel being 255 shows that the plugin's clear happened even in
    // cases where it leaves state dirty.
    glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[1], 255);
    ResetToHostDefaults();
  }
  // The instance is destroyed while the context is still current, and the defaults are reset
  // before the test's own objects are deleted.
  instance.reset();
  ResetToHostDefaults();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &target);
}

// Fills width × height copies of one RGBA colour (16 × 8 gives 512 bytes) into immutable storage.
// The texture is unbound at the end, so the test's own binding is never seen by the state check.
GLuint SolidTexture(int width, int height, const uint8_t rgba[4]) {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), rgba, rgba + 4);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

TEST_F(TestPluginsTest, VariantsDrawTheirInputsOrColourAndLeaveTheStateClean) {
  const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
  // The two inputs have different sizes and colours: a 16×8 red one and an 8×4 blue one. This lets
  // the mixer's halves be told apart.
  const GLuint first = SolidTexture(16, 8, red), second = SolidTexture(8, 4, blue);
  const FFGLTexture inputs[2] = {{16, 8, 16, 8, first}, {8, 4, 8, 4, second}};
  // The target starts blue but is cleared to grey before each plugin draws, so a stale colour
  // cannot pass as output.
  const GLuint target = SolidTexture(16, 8, blue);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);

  using Pixel = std::array<int, 4>;
  // The pixel at (2,2) stands for the left half and (13,5) for the right half. The source's alpha
  // of 0.5 reads back as 128, since 0.5 × 255 = 127.5 is rounded.
  const struct Case {
    const char* plugin;
    Pixel left, right;
  } cases[] = {
      {"TestEffect", {255, 0, 0, 255}, {255, 0, 0, 255}},
      {"TestSource", {0, 255, 0, 128}, {0, 255, 0, 128}},
      {"TestMixer", {255, 0, 0, 255}, {0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    std::unique_ptr<PluginLibrary> library = LoadPluginLibrary(test::TestPlugin(c.plugin));
    ASSERT_NE(library, nullptr);
    std::unique_ptr<PluginInstance> instance = CreatePluginInstance(*library, Context());
    ASSERT_NE(instance, nullptr);
    if (std::string(c.plugin) == "TestSource") {
      const float colour[4] = {0.0f, 1.0f, 0.0f, 0.5f};
      for (uint32_t i = 0; i < 4; ++i) instance->SetNumberValue(i, colour[i]);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The clear colour is set here and read back after Process, to show the plugin left the host's
    // clear value as it was.
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    instance->Resize(16, 8);
    instance->Process(framebuffer, inputs);
    const uint32_t names[2] = {first, second};
    // Both input names are given as host objects, together with the framebuffer, so they are not
    // counted as the plugin's textures.
    const GLCheckReport report = CheckGLState(HostGLObjects{framebuffer, names});
    EXPECT_TRUE(report.noError) << report.errorText;
    EXPECT_EQ(report.violations, std::vector<std::string>{});
    // The plugin must leave both the read and the draw binding on the host's framebuffer, not only
    // one of them.
    GLint read = 0, draw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    EXPECT_EQ(read, static_cast<GLint>(framebuffer));
    EXPECT_EQ(draw, static_cast<GLint>(framebuffer));
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.2f);
    uint8_t pixels[2][4] = {};
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels[0]);
    glReadPixels(13, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels[1]);
    EXPECT_EQ((Pixel{pixels[0][0], pixels[0][1], pixels[0][2], pixels[0][3]}), c.left);
    EXPECT_EQ((Pixel{pixels[1][0], pixels[1][1], pixels[1][2], pixels[1][3]}), c.right);
  }
  // The context is shared by the whole suite, so the clear colour goes back to zero for the tests
  // that follow.
  glClearColor(0, 0, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  for (GLuint t : {first, second, target}) glDeleteTextures(1, &t);
}

}  // namespace
}  // namespace kavrin
