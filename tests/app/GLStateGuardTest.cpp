// The state check after a plugin frame, against a real context: each rule broken on purpose gives
// exactly its message, in check order, and the check leaves texture unit 0 active. The host's framebuffer
// is bound and its two input textures exist while the check runs, as after a well-behaved plugin frame.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/GLStateGuard.h"
#include "vkgl/OpenGLContext.h"

namespace kavrin {
namespace {

// Every message in check order, written out independently of the code under test.
const char* const kProgram = "FFGL API violation: Plugin doesn't reset shader program.";
// The checker's messages are compared as whole strings in whole vectors, so each constant here
// must match the checker's text character for character, including the case of the prefix.
const char* const kActiveUnit = "FFGL API violation: Plugin doesn't reset active texture unit.";
const char* const kTextures = "FFGL API violation: Plugin doesn't unbind it's textures.";
const char* const kArrayBuffer = "FFGL api violation: Plugin doesn't unbind it's array buffer.";
const char* const kIndirectBuffer = "FFGL api violation: Plugin doesn't unbind it's indirect buffer.";
const char* const kPackBuffer = "FFGL api violation: Plugin doesn't unbind it's pixel pack buffer.";
const char* const kUnpackBuffer = "FFGL api violation: Plugin doesn't unbind it's pixel unpack buffer.";
const char* const kFeedbackBuffer = "FFGL api violation: Plugin doesn't unbind it's transform feedback buffer.";
const char* const kElementBuffer = "FFGL api violation: Plugin doesn't unbind it's element array buffer.";
const char* const kUniformBuffer = "FFGL api violation: Plugin doesn't unbind it's uniform buffer buffer.";
const char* const kVertexArray = "FFGL api violation: Plugin doesn't unbind it's vertex array object.";
const char* const kPolygonMode = "FFGL api violation: Plugin doesn't reset the polygon mode.";
const char* const kCulling = "FFGL api violation: Plugin doesn't reset face culling.";
const char* const kFrontFace = "FFGL api violation: Plugin doesn't reset the front face.";
const char* const kBlend = "FFGL api violation: Plugin doesn't reset the blend mode.";
const char* const kRgbEquation = "FFGL api violation: Plugin doesn't reset the rgb blend equation.";
const char* const kAlphaEquation = "FFGL api violation: Plugin doesn't reset the alpha blend equation.";
const char* const kRgbSource = "FFGL api violation: Plugin doesn't reset the rgb blend source.";
const char* const kAlphaSource = "FFGL api violation: Plugin doesn't reset the alpha blend source.";
const char* const kRgbDestination = "FFGL api violation: Plugin doesn't reset the rgb blend destination.";
const char* const kAlphaDestination = "FFGL api violation: Plugin doesn't reset the alpha blend destination.";
const char* const kDepthMask = "FFGL api violation: Plugin doesn't reset the depth write mask.";
const char* const kDepthTest = "FFGL api violation: Plugin doesn't reset the depth testing state.";
const char* const kDepthFunction = "FFGL api violation: Plugin doesn't reset the depth testing function.";
const char* const kColourMask = "FFGL api violation: Plugin doesn't reset the color write mask.";
const char* const kPackRowLength = "FFGL api violation: Plugin doesn't reset the pack row length.";
const char* const kPackImageHeight = "FFGL api violation: Plugin doesn't reset the pack image height.";
const char* const kPackSkipRows = "FFGL api violation: Plugin doesn't reset the pack skip rows.";
const char* const kPackSkipPixels = "FFGL api violation: Plugin doesn't reset the pack skip pixels.";
const char* const kPackSkipImages = "FFGL api violation: Plugin doesn't reset the pack skip images.";
const char* const kPackAlignment = "FFGL api violation: Plugin doesn't reset the pack alignment.";
const char* const kUnpackRowLength = "FFGL api violation: Plugin doesn't reset the unpack row length.";
const char* const kUnpackImageHeight = "FFGL api violation: Plugin doesn't reset the unpack image height.";
const char* const kUnpackSkipRows = "FFGL api violation: Plugin doesn't reset the unpack skip rows.";
const char* const kUnpackSkipPixels = "FFGL api violation: Plugin doesn't reset the unpack skip pixels.";
const char* const kUnpackSkipImages = "FFGL api violation: Plugin doesn't reset the unpack skip images.";
const char* const kUnpackAlignment = "FFGL api violation: Plugin doesn't reset the unpack alignment.";
const char* const kScissorTest = "FFGL api violation: Plugin doesn't reset the scissor test.";
const char* const kStencilTest = "FFGL api violation: Plugin doesn't reset the stencil test.";
const char* const kDrawFramebuffer = "FFGL api violation: Plugin doesn't rebind the host's draw framebuffer.";
const char* const kReadFramebuffer = "FFGL api violation: Plugin doesn't rebind the host's read framebuffer.";
// Never part of a state rule: it comes after all of them, once for each deleted input, as the
// deleted-input test checks.
const char* const kDeletedInput = "FFGL api violation: Plugin deleted an input texture of the host.";

using Messages = std::vector<std::string>;

// Builds the smallest linked program, so a case can leave a nonzero program current. It returns 0
// when linking fails, which SetUp turns into a fatal failure.
GLuint CompileProgram() {
  const char* vertex = "#version 410 core\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
  const char* fragment = "#version 410 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
  GLuint program = glCreateProgram();
  // The GL_ shader-type macros are plain integers, so the pair deduces an integer first member;
  // that is why it is cast to GLenum on the next line.
  for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
    GLuint shader = glCreateShader(static_cast<GLenum>(type));
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    // A shader deleted while still attached stays alive until the program lets it go, so the
    // program keeps both shaders after this loop.
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  return linked == GL_TRUE ? program : 0;
}

// Shares one context across the suite. Each test gets fresh objects from SetUp and loses them in
// TearDown, and between cases the host framebuffer is bound and unit 0 is active.
class GLStateGuardTest : public ::testing::Test {
 protected:
  // Owned through a raw pointer until TearDownTestSuite deletes it. A null result is not caught
  // here: each SetUp fails on it instead.
  static void SetUpTestSuite() {
    context_ = vorn::CreateOpenGLContext().release();
  }
  static void TearDownTestSuite() {
    delete context_;
    context_ = nullptr;
  }

  // The last step of SetUp checks for errors, so any error a case later sees comes from that case
  // and not from building these objects.
  void SetUp() override {
    ASSERT_NE(context_, nullptr);
    ASSERT_TRUE(context_->MakeCurrent());
    program_ = CompileProgram();
    ASSERT_NE(program_, 0u);
    // Names only. A texture takes its target on its first bind, so textures_[i] is only ever bound
    // to kTargets[i]; binding it to another target would raise an error.
    glGenTextures(kTargetCount, textures_);
    glGenBuffers(1, &buffer_);
    glGenVertexArrays(1, &vertexArray_);
    // The plugin's framebuffer stays bound while the check runs.
    glGenTextures(1, &target_);
    glBindTexture(GL_TEXTURE_2D, target_);
    // Immutable 16 by 16 storage gives the framebuffer a complete colour attachment.
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 16, 16);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer_);
    // GL_FRAMEBUFFER binds it for both drawing and reading, and the check compares each binding
    // against the framebuffer_ handed over in HostGLObjects.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
    // The inputs the host hands the plugin; a case may delete them.
    glGenTextures(2, inputs_);
    // Storage makes each input a real texture object, as the host's inputs would be, rather than a
    // name that was only generated.
    for (GLuint input : inputs_) {
      glBindTexture(GL_TEXTURE_2D, input);
      glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // Never given an attachment. It only serves as a framebuffer other than the host's for the
    // rebinding cases.
    glGenFramebuffers(1, &otherFramebuffer_);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  // Unbinds the host framebuffer before deleting it, then releases the context so the next test
  // starts again from MakeCurrent. Deleting input names a test already deleted does no harm,
  // because glDeleteTextures ignores names that are not textures.
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &otherFramebuffer_);
    glDeleteTextures(2, inputs_);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &target_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteBuffers(1, &buffer_);
    glDeleteTextures(kTargetCount, textures_);
    glDeleteProgram(program_);
    context_->ReleaseCurrent();
  }

  // Checks, then asserts the things every check must leave behind: unit 0 active, no error of its own.
  GLCheckReport Check() {
    // HostGLObjects carries the framebuffer that must still be bound and the input textures that
    // must still exist.
    GLCheckReport report = CheckGLState(HostGLObjects{framebuffer_, inputs_});
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // Cases leave unit 5, 2 or 7 active before calling Check, so this expectation proves that the
    // check itself switches back to unit 0.
    EXPECT_EQ(active, GL_TEXTURE0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return report;
  }

  // Runs after every restore, so state left over by one case cannot turn up as a message in the
  // next one.
  void ExpectClean() {
    const GLCheckReport report = Check();
    EXPECT_TRUE(report.noError);
    EXPECT_EQ(report.errorText, "");
    EXPECT_EQ(report.violations, Messages{});
  }

  // Returns to unit 0 afterwards, so only the texture rule is broken and not the active-unit rule:
  // BindTexture(3, GL_TEXTURE_2D, t) gives kTextures alone.
  static void BindTexture(GLint unit, GLenum target, GLuint texture) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(target, texture);
    glActiveTexture(GL_TEXTURE0);
  }

  // Must equal the size of kTargets, since textures_ holds one texture per entry, in the same
  // order.
  static constexpr int kTargetCount = 11;
  static constexpr GLenum kTargets[kTargetCount] = {
      GL_TEXTURE_1D,       GL_TEXTURE_2D,       GL_TEXTURE_3D,
      GL_TEXTURE_1D_ARRAY, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_RECTANGLE,
      GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BUFFER,
      GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_2D_MULTISAMPLE_ARRAY};

  static vorn::OpenGLContext* context_;
  GLuint program_ = 0;
  GLuint textures_[kTargetCount] = {};
  GLuint buffer_ = 0;
  GLuint vertexArray_ = 0;
  GLuint target_ = 0;
  GLuint framebuffer_ = 0;
  GLuint inputs_[2] = {};
  GLuint otherFramebuffer_ = 0;
};

vorn::OpenGLContext* GLStateGuardTest::context_ = nullptr;

TEST_F(GLStateGuardTest, CleanStateGivesAnEmptyReport) { ExpectClean(); }

// One broken rule. breakState sets it, expected lists the messages in check order, and restore
// writes the default back so ExpectClean passes before the next case.
struct RuleCase {
  const char* name;
  std::function<void()> breakState;
  Messages expected;
  std::function<void()> restore;
};

TEST_F(GLStateGuardTest, EachBrokenRuleGivesExactlyItsMessages) {
  // The cases use units up to 5, so at least six units are required; "the last unit" binds on
  // units - 1, which reaches the end of the scan.
  GLint units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  ASSERT_GT(units, 5);
  // Index 1 of kTargets is GL_TEXTURE_2D and index 6 is GL_TEXTURE_CUBE_MAP, so each texture is
  // only ever bound to its own target.
  const GLuint tex2D = textures_[1];
  const GLuint texCube = textures_[6];
  // Makes a case with no name and no messages for one buffer target; withMessages fills both in.
  // The target is captured by value, so each lambda keeps its own target.
  auto bindBuffer = [this](GLenum target) {
    return RuleCase{nullptr, [=, this] { glBindBuffer(target, buffer_); }, {}, [=] { glBindBuffer(target, 0); }};
  };
  auto withMessages = [](const char* name, RuleCase c, Messages expected) {
    c.name = name;
    c.expected = std::move(expected);
    return c;
  };
  // Changes all four factors at once. Each use differs from the default in exactly one factor; for
  // example (GL_ONE, GL_ONE, GL_ONE, GL_ZERO) changes only the rgb destination.
  auto blendFactors = [](GLenum srcRgb, GLenum dstRgb, GLenum srcAlpha, GLenum dstAlpha) {
    return [=] { glBlendFuncSeparate(srcRgb, dstRgb, srcAlpha, dstAlpha); };
  };
  // GL_ONE and GL_ZERO are the initial blend factors, so this restores all four of them.
  auto defaultBlendFactors = [] { glBlendFunc(GL_ONE, GL_ZERO); };

  // Within each case, messages are listed in check order. Breaking blending together with new
  // factors, for example, yields kBlend followed by the four factor messages, because blending is
  // checked before the factors.
  std::vector<RuleCase> cases = {
      {"program", [&] { glUseProgram(program_); }, {kProgram}, [] { glUseProgram(0); }},
      {"active unit 5", [] { glActiveTexture(GL_TEXTURE5); }, {kActiveUnit}, [] {}},
      {"2D texture on units 0 and 3", [&] { BindTexture(0, GL_TEXTURE_2D, tex2D); BindTexture(3, GL_TEXTURE_2D, tex2D); },
       {kTextures, kTextures}, [&] { BindTexture(0, GL_TEXTURE_2D, 0); BindTexture(3, GL_TEXTURE_2D, 0); }},
      {"2D texture on unit 1, cube map on unit 0",
       [&] { BindTexture(1, GL_TEXTURE_2D, tex2D); BindTexture(0, GL_TEXTURE_CUBE_MAP, texCube); },
       {kTextures, kTextures}, [&] { BindTexture(1, GL_TEXTURE_2D, 0); BindTexture(0, GL_TEXTURE_CUBE_MAP, 0); }},
      {"2D texture on the last unit", [&] { BindTexture(units - 1, GL_TEXTURE_2D, tex2D); }, {kTextures},
       [&] { BindTexture(units - 1, GL_TEXTURE_2D, 0); }},
      {"texture left on the active unit 2",
       [&] { glActiveTexture(GL_TEXTURE2); glBindTexture(GL_TEXTURE_2D, tex2D); },
       {kActiveUnit, kTextures}, [&] { BindTexture(2, GL_TEXTURE_2D, 0); }},
      withMessages("array buffer", bindBuffer(GL_ARRAY_BUFFER), {kArrayBuffer}),
      withMessages("indirect buffer", bindBuffer(GL_DRAW_INDIRECT_BUFFER), {kIndirectBuffer}),
      withMessages("pixel pack buffer", bindBuffer(GL_PIXEL_PACK_BUFFER), {kPackBuffer}),
      withMessages("pixel unpack buffer", bindBuffer(GL_PIXEL_UNPACK_BUFFER), {kUnpackBuffer}),
      withMessages("transform feedback buffer", bindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER), {kFeedbackBuffer}),
      withMessages("uniform buffer", bindBuffer(GL_UNIFORM_BUFFER), {kUniformBuffer}),
      // The element array binding belongs to the vertex array object, so it needs one bound.
      {"element array buffer", [&] { glBindVertexArray(vertexArray_); glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer_); },
       {kElementBuffer, kVertexArray}, [] { glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0); glBindVertexArray(0); }},
      {"vertex array", [&] { glBindVertexArray(vertexArray_); }, {kVertexArray}, [] { glBindVertexArray(0); }},
      {"polygon mode", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, {kPolygonMode},
       [] { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); }},
      {"face culling", [] { glEnable(GL_CULL_FACE); }, {kCulling}, [] { glDisable(GL_CULL_FACE); }},
      {"front face", [] { glFrontFace(GL_CW); }, {kFrontFace}, [] { glFrontFace(GL_CCW); }},
      {"blending with default factors", [] { glEnable(GL_BLEND); }, {kBlend}, [] { glDisable(GL_BLEND); }},
      {"blending with changed factors",
       [] { glEnable(GL_BLEND); glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
       {kBlend, kRgbSource, kAlphaSource, kRgbDestination, kAlphaDestination},
       [] { glDisable(GL_BLEND); glBlendFunc(GL_ONE, GL_ZERO); }},
      {"rgb blend equation", [] { glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_FUNC_ADD); }, {kRgbEquation},
       [] { glBlendEquation(GL_FUNC_ADD); }},
      {"alpha blend equation", [] { glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX); }, {kAlphaEquation},
       [] { glBlendEquation(GL_FUNC_ADD); }},
      {"rgb blend source", blendFactors(GL_SRC_ALPHA, GL_ZERO, GL_ONE, GL_ZERO), {kRgbSource}, defaultBlendFactors},
      {"alpha blend source", blendFactors(GL_ONE, GL_ZERO, GL_DST_ALPHA, GL_ZERO), {kAlphaSource}, defaultBlendFactors},
      {"rgb blend destination", blendFactors(GL_ONE, GL_ONE, GL_ONE, GL_ZERO), {kRgbDestination}, defaultBlendFactors},
      {"alpha blend destination", blendFactors(GL_ONE, GL_ZERO, GL_ONE, GL_SRC_COLOR), {kAlphaDestination},
       defaultBlendFactors},
      {"depth write mask", [] { glDepthMask(GL_FALSE); }, {kDepthMask}, [] { glDepthMask(GL_TRUE); }},
      {"depth test", [] { glEnable(GL_DEPTH_TEST); }, {kDepthTest}, [] { glDisable(GL_DEPTH_TEST); }},
      {"depth function", [] { glDepthFunc(GL_GREATER); }, {kDepthFunction}, [] { glDepthFunc(GL_LESS); }},
      {"alpha write disabled", [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); }, {kColourMask},
       [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }},
      {"red write disabled", [] { glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE); }, {kColourMask},
       [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }},
      {"scissor test", [] { glEnable(GL_SCISSOR_TEST); }, {kScissorTest}, [] { glDisable(GL_SCISSOR_TEST); }},
      {"stencil test", [] { glEnable(GL_STENCIL_TEST); }, {kStencilTest}, [] { glDisable(GL_STENCIL_TEST); }},
      {"own framebuffer bound for both",
       [&] { glBindFramebuffer(GL_FRAMEBUFFER, otherFramebuffer_); }, {kDrawFramebuffer, kReadFramebuffer},
       [&] { glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_); }},
      {"default framebuffer bound for drawing", [] { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0); }, {kDrawFramebuffer},
       [&] { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_); }},
      {"own framebuffer bound for reading", [&] { glBindFramebuffer(GL_READ_FRAMEBUFFER, otherFramebuffer_); },
       {kReadFramebuffer}, [&] { glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_); }},
  };
  // Each pixel store setting on its own, at a value a sub-rectangle transfer uses.
  const struct {
    // The setting is written with value to break it and with initial to restore it: 4 for the
    // alignments and 0 otherwise. Alignment has two values, one above 4 and one below, so that any
    // change from 4 is caught.
    GLenum name;
    GLint value, initial;
    const char* message;
  } pixelStore[] = {
      {GL_PACK_ROW_LENGTH, 640, 0, kPackRowLength},       {GL_PACK_IMAGE_HEIGHT, 480, 0, kPackImageHeight},
      {GL_PACK_SKIP_ROWS, 3, 0, kPackSkipRows},           {GL_PACK_SKIP_PIXELS, 5, 0, kPackSkipPixels},
      {GL_PACK_SKIP_IMAGES, 1, 0, kPackSkipImages},       {GL_PACK_ALIGNMENT, 1, 4, kPackAlignment},
      {GL_PACK_ALIGNMENT, 8, 4, kPackAlignment},          {GL_UNPACK_ROW_LENGTH, 640, 0, kUnpackRowLength},
      {GL_UNPACK_IMAGE_HEIGHT, 480, 0, kUnpackImageHeight}, {GL_UNPACK_SKIP_ROWS, 3, 0, kUnpackSkipRows},
      {GL_UNPACK_SKIP_PIXELS, 5, 0, kUnpackSkipPixels},   {GL_UNPACK_SKIP_IMAGES, 1, 0, kUnpackSkipImages},
      {GL_UNPACK_ALIGNMENT, 1, 4, kUnpackAlignment},      {GL_UNPACK_ALIGNMENT, 2, 4, kUnpackAlignment},
  };
  // [=] copies the whole entry into each lambda, so the cases still work after the loop ends.
  for (const auto& p : pixelStore)
    cases.push_back({"pixel store", [=] { glPixelStorei(p.name, p.value); }, {p.message},
                     [=] { glPixelStorei(p.name, p.initial); }});
  // Every texture target the scan covers, one at a time on unit 0.
  for (int i = 0; i < kTargetCount; ++i) {
    // The pairs go in kTargets order on unit 0, and one texture bound on one target gives one
    // kTextures.
    const GLenum target = kTargets[i];
    const GLuint texture = textures_[i];
    cases.push_back({"texture target", [=] { glBindTexture(target, texture); }, {kTextures},
                     [=] { glBindTexture(target, 0); }});
  }

  // Each case breaks its rule, checks, restores and must then check clean. The glGetError
  // assertion separates a case that GL itself rejected from a wrong report by the checker.
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.breakState();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the case itself raised an error";
    const GLCheckReport report = Check();
    EXPECT_TRUE(report.noError);
    EXPECT_EQ(report.errorText, "");
    // The vectors are compared in order, so a message that is right but out of place fails as
    // well.
    EXPECT_EQ(report.violations, c.expected);
    c.restore();
    ExpectClean();
  }
}

// The active unit is changed last, because BindTexture switches back to unit 0 and would otherwise
// undo it.
TEST_F(GLStateGuardTest, EveryRuleBrokenAtOnceReportsInCheckOrder) {
  glUseProgram(program_);
  BindTexture(4, GL_TEXTURE_3D, textures_[2]);
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  glBindBuffer(GL_DRAW_INDIRECT_BUFFER, buffer_);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer_);
  glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffer_);
  glBindVertexArray(vertexArray_);
  // Bound after glBindVertexArray; the restore further down also unbinds it before the vertex
  // array is released.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer_);
  glBindBuffer(GL_UNIFORM_BUFFER, buffer_);
  glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  glEnable(GL_BLEND);
  // Both equations differ from GL_FUNC_ADD, so both equation messages appear.
  glBlendEquationSeparate(GL_MIN, GL_FUNC_REVERSE_SUBTRACT);
  // Each of the four factors differs from its default of GL_ONE for the sources and GL_ZERO for
  // the destinations, so all four factor messages appear.
  glBlendFuncSeparate(GL_DST_COLOR, GL_SRC_COLOR, GL_ZERO, GL_ONE);
  glDepthMask(GL_FALSE);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
  const GLenum pixelStore[] = {GL_PACK_ROW_LENGTH,   GL_PACK_IMAGE_HEIGHT,   GL_PACK_SKIP_ROWS,
                               GL_PACK_SKIP_PIXELS,  GL_PACK_SKIP_IMAGES,    GL_PACK_ALIGNMENT,
                               GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_ROWS,
                               GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_IMAGES, GL_UNPACK_ALIGNMENT};
  // The value 8 differs from every initial value (0 for lengths and skips, 4 for alignments) and
  // is still a valid alignment, so all twelve pixel store messages appear.
  for (GLenum name : pixelStore) glPixelStorei(name, 8);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_STENCIL_TEST);
  // Binds the other framebuffer for both drawing and reading, which gives the draw and the read
  // messages together.
  glBindFramebuffer(GL_FRAMEBUFFER, otherFramebuffer_);
  glActiveTexture(GL_TEXTURE7);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Every message except kDeletedInput, in check order. A single texture is bound, on unit 4, so
  // kTextures appears only once.
  const Messages all = {kProgram,       kActiveUnit,     kTextures,     kArrayBuffer,    kIndirectBuffer,
                        kPackBuffer,    kUnpackBuffer,   kFeedbackBuffer, kElementBuffer, kUniformBuffer,
                        kVertexArray,   kPolygonMode,    kCulling,      kFrontFace,      kBlend,
                        kRgbEquation,   kAlphaEquation,  kRgbSource,    kAlphaSource,    kRgbDestination,
                        kAlphaDestination, kDepthMask,   kDepthTest,    kDepthFunction,  kColourMask,
                        kPackRowLength, kPackImageHeight, kPackSkipRows, kPackSkipPixels, kPackSkipImages,
                        kPackAlignment, kUnpackRowLength, kUnpackImageHeight, kUnpackSkipRows,
                        kUnpackSkipPixels, kUnpackSkipImages, kUnpackAlignment, kScissorTest, kStencilTest,
                        kDrawFramebuffer, kReadFramebuffer};
  EXPECT_EQ(Check().violations, all);

  // The check undoes nothing but the active unit: the same state is still reported the second time.
  Messages allButActiveUnit = all;
  // Index 1 is kActiveUnit. The first Check left unit 0 active, so only that message drops out of
  // the second report.
  allButActiveUnit.erase(allButActiveUnit.begin() + 1);
  EXPECT_EQ(Check().violations, allButActiveUnit);
  // The program is still current after two checks, which shows the check reports state without
  // resetting it.
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(static_cast<GLuint>(program), program_);

  // The restore must reach every default, or ExpectClean at the end names whatever was missed.
  glUseProgram(0);
  BindTexture(4, GL_TEXTURE_3D, 0);
  for (GLenum target : {GL_ARRAY_BUFFER, GL_DRAW_INDIRECT_BUFFER, GL_PIXEL_PACK_BUFFER, GL_PIXEL_UNPACK_BUFFER,
                        GL_TRANSFORM_FEEDBACK_BUFFER, GL_ELEMENT_ARRAY_BUFFER, GL_UNIFORM_BUFFER})
    glBindBuffer(target, 0);
  glBindVertexArray(0);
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
  // The defaults are 4 for both alignments and 0 for every other pixel store setting.
  for (GLenum name : pixelStore)
    glPixelStorei(name, name == GL_PACK_ALIGNMENT || name == GL_UNPACK_ALIGNMENT ? 4 : 0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  ExpectClean();
}

// An input texture the plugin deleted is named once per texture, in the order given, after every state
// rule; one still alive, or a name of 0 (no input), is not.
TEST_F(GLStateGuardTest, DeletedInputTexturesAreReportedEachAndNamed) {
  // Each case deletes the listed inputs by their index in inputs_. The inputs are then rebuilt, so
  // every case starts with two live textures.
  const struct {
    const char* name;
    std::vector<int> deleted;  // indices into the inputs
  } cases[] = {{"first", {0}}, {"second", {1}}, {"both", {0, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> expectedNames;
    for (int index : c.deleted) {
      // The name is taken before the texture is deleted. deletedInputs must list these names in
      // the order of c.deleted.
      expectedNames.push_back(inputs_[index]);
      glDeleteTextures(1, &inputs_[index]);
    }
    // A broken state rule is added so the report shows the deleted-input messages coming after it.
    glEnable(GL_SCISSOR_TEST);
    const GLCheckReport report = Check();
    Messages expected = {kScissorTest};
    // Appends one kDeletedInput for each deleted texture: two when both are deleted.
    expected.insert(expected.end(), c.deleted.size(), kDeletedInput);
    EXPECT_EQ(report.violations, expected);
    EXPECT_EQ(report.deletedInputs, expectedNames);
    glDisable(GL_SCISSOR_TEST);
    // The host's new inputs.
    glDeleteTextures(2, inputs_);
    // Generates fresh inputs after the old ones are deleted; glGenTextures may hand the same names
    // back. Storage is given as in SetUp.
    glGenTextures(2, inputs_);
    for (GLuint input : inputs_) {
      glBindTexture(GL_TEXTURE_2D, input);
      glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    ExpectClean();
  }
  // Names of 0 mean that no input was given. They are skipped, so this call, made while both live
  // inputs still exist, reports nothing.
  const uint32_t none[2] = {0, 0};
  EXPECT_EQ(CheckGLState(HostGLObjects{framebuffer_, none}).violations, Messages{});
}

// A GL error pending when the check starts is reported in errorText with noError false, while the
// state rules are still checked and reported.
TEST_F(GLStateGuardTest, PendingErrorIsNamedAndClearedWhileTheRulesStillRun) {
  // A framebuffer with no attachments is incomplete, so clearing while it is bound raises the
  // framebuffer-operation error.
  GLuint emptyFramebuffer = 0;
  glGenFramebuffers(1, &emptyFramebuffer);
  struct ErrorCase {
    const char* name;
    std::function<void()> raise;
    const char* expected;
  };
  // Each case leaves exactly one error pending, whose name the check must report.
  const ErrorCase cases[] = {
      {"enum", [] { glEnable(0xFFFF); }, "Invalid Enum"},
      {"value", [] { glLineWidth(-1.0f); }, "Invalid Value"},
      {"operation", [] { glEndQuery(GL_SAMPLES_PASSED); }, "Invalid Operation"},
      {"framebuffer operation",
       [&] {
         glBindFramebuffer(GL_FRAMEBUFFER, emptyFramebuffer);
         glClear(GL_COLOR_BUFFER_BIT);
         // The host framebuffer is bound again, so the pending error is all that is left and no
         // framebuffer message appears.
         glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
       },
       "Invalid Framebuffer Operation"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.raise();
    // Culling is broken after the error is raised, so the report shows that the rules are still
    // checked while an error is pending.
    glEnable(GL_CULL_FACE);
    // The Check helper also expects glGetError to return no error afterwards, so the check must
    // clear the error it reported.
    const GLCheckReport report = Check();  // also asserts the flag is clear afterwards
    EXPECT_FALSE(report.noError);
    EXPECT_EQ(report.errorText, c.expected);
    EXPECT_EQ(report.violations, Messages{kCulling});
    glDisable(GL_CULL_FACE);
    ExpectClean();
  }
  glDeleteFramebuffers(1, &emptyFramebuffer);
}

// GLErrorName maps each standard GL error value to its display text and 0 to an empty string, the
// errorText of a clean report. The last two rows show that other values get "Unknown Error".
TEST(GLErrorName, NamesEveryErrorValue) {
  const std::pair<unsigned, const char*> cases[] = {
      {0x0000, ""},
      {0x0500, "Invalid Enum"},
      {0x0501, "Invalid Value"},
      {0x0502, "Invalid Operation"},
      {0x0503, "Stack Overflow"},
      {0x0504, "Stack Underflow"},
      {0x0505, "Out of Memory"},
      {0x0506, "Invalid Framebuffer Operation"},
      {0x0507, "Unknown Error"},
      {0x8031, "Unknown Error"},
  };
  // Streaming the value into the assertion names the failing row in the output.
  for (const auto& [value, name] : cases) EXPECT_STREQ(GLErrorName(value), name) << value;
}

}  // namespace
}  // namespace kavrin
