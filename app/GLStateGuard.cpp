// The OpenGL state rules a plugin must honour, checked in a fixed order.
#include "app/GLStateGuard.h"

#include <GL/glew.h>

namespace kavrin {

namespace {

// One state query, the value a plugin must leave it at, and the message added to the report when
// the value differs. The tables below are checked in order, so their messages appear in table
// order.
struct IntegerRule {
  GLenum query;
  GLint expected;
  const char* message;
};

// A texture target paired with the query that reads its binding on the active texture unit.
struct TextureTarget {
  GLenum target;
  GLenum binding;
};

// Only the binding query is read; the target is kept for the reader of this table.
constexpr TextureTarget kTextureTargets[] = {
    {GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D},
    {GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D},
    {GL_TEXTURE_3D, GL_TEXTURE_BINDING_3D},
    {GL_TEXTURE_1D_ARRAY, GL_TEXTURE_BINDING_1D_ARRAY},
    {GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY},
    {GL_TEXTURE_RECTANGLE, GL_TEXTURE_BINDING_RECTANGLE},
    {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP},
    {GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BINDING_CUBE_MAP_ARRAY},
    {GL_TEXTURE_BUFFER, GL_TEXTURE_BINDING_BUFFER},
    {GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE},
    {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY},
};

// Each of these bindings must be back at zero when the plugin returns.
constexpr IntegerRule kBufferRules[] = {
    {GL_ARRAY_BUFFER_BINDING, 0, "FFGL api violation: Plugin doesn't unbind it's array buffer."},
    {GL_DRAW_INDIRECT_BUFFER_BINDING, 0, "FFGL api violation: Plugin doesn't unbind it's indirect buffer."},
    {GL_PIXEL_PACK_BUFFER_BINDING, 0, "FFGL api violation: Plugin doesn't unbind it's pixel pack buffer."},
    {GL_PIXEL_UNPACK_BUFFER_BINDING, 0, "FFGL api violation: Plugin doesn't unbind it's pixel unpack buffer."},
    {GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, 0,
     "FFGL api violation: Plugin doesn't unbind it's transform feedback buffer."},
    {GL_ELEMENT_ARRAY_BUFFER_BINDING, 0, "FFGL api violation: Plugin doesn't unbind it's element array buffer."},
    {GL_UNIFORM_BUFFER_BINDING, 0, "FFGL api violation: Plugin doesn't unbind it's uniform buffer buffer."},
    {GL_VERTEX_ARRAY_BINDING, 0, "FFGL api violation: Plugin doesn't unbind it's vertex array object."},
};

// The OpenGL initial blend state: an add equation with source factor one and destination factor
// zero.
constexpr IntegerRule kBlendRules[] = {
    {GL_BLEND_EQUATION_RGB, GL_FUNC_ADD, "FFGL api violation: Plugin doesn't reset the rgb blend equation."},
    {GL_BLEND_EQUATION_ALPHA, GL_FUNC_ADD, "FFGL api violation: Plugin doesn't reset the alpha blend equation."},
    {GL_BLEND_SRC_RGB, GL_ONE, "FFGL api violation: Plugin doesn't reset the rgb blend source."},
    {GL_BLEND_SRC_ALPHA, GL_ONE, "FFGL api violation: Plugin doesn't reset the alpha blend source."},
    {GL_BLEND_DST_RGB, GL_ZERO, "FFGL api violation: Plugin doesn't reset the rgb blend destination."},
    {GL_BLEND_DST_ALPHA, GL_ZERO, "FFGL api violation: Plugin doesn't reset the alpha blend destination."},
};

// Pack then unpack, as OpenGL starts them; the host's own transfers rely on them too.
constexpr IntegerRule kPixelStoreRules[] = {
    {GL_PACK_ROW_LENGTH, 0, "FFGL api violation: Plugin doesn't reset the pack row length."},
    {GL_PACK_IMAGE_HEIGHT, 0, "FFGL api violation: Plugin doesn't reset the pack image height."},
    {GL_PACK_SKIP_ROWS, 0, "FFGL api violation: Plugin doesn't reset the pack skip rows."},
    {GL_PACK_SKIP_PIXELS, 0, "FFGL api violation: Plugin doesn't reset the pack skip pixels."},
    {GL_PACK_SKIP_IMAGES, 0, "FFGL api violation: Plugin doesn't reset the pack skip images."},
    {GL_PACK_ALIGNMENT, 4, "FFGL api violation: Plugin doesn't reset the pack alignment."},
    {GL_UNPACK_ROW_LENGTH, 0, "FFGL api violation: Plugin doesn't reset the unpack row length."},
    {GL_UNPACK_IMAGE_HEIGHT, 0, "FFGL api violation: Plugin doesn't reset the unpack image height."},
    {GL_UNPACK_SKIP_ROWS, 0, "FFGL api violation: Plugin doesn't reset the unpack skip rows."},
    {GL_UNPACK_SKIP_PIXELS, 0, "FFGL api violation: Plugin doesn't reset the unpack skip pixels."},
    {GL_UNPACK_SKIP_IMAGES, 0, "FFGL api violation: Plugin doesn't reset the unpack skip images."},
    {GL_UNPACK_ALIGNMENT, 4, "FFGL api violation: Plugin doesn't reset the unpack alignment."},
};

// Reads one integer state. For a query that answers with several values only the first counts, so
// the polygon mode check compares only the first of its two values.
GLint GetInteger(GLenum query) {
  // Room for the queries that answer with more than one value (the polygon mode gives two).
  GLint values[4] = {0, 0, 0, 0};
  glGetIntegerv(query, values);
  return values[0];
}

// Checks each rule from begin up to end: one message for each mismatch, none when all of them
// match.
void CheckIntegers(const IntegerRule* begin, const IntegerRule* end, GLCheckReport& report) {
  for (const IntegerRule* rule = begin; rule != end; ++rule)
    if (GetInteger(rule->query) != rule->expected) report.violations.emplace_back(rule->message);
}

// Every target is checked on every unit, so a texture left bound on two units gives two identical
// messages. For example, with 16 units and 11 targets this makes 176 binding queries.
void CheckTextureBindings(GLCheckReport& report) {
  // Every later call into OpenGL is a core 1.x entry point; this one is loaded through GLEW.
  if (glActiveTexture == nullptr) return;
  // Only units below this count are scanned.
  const GLint units = GetInteger(GL_MAX_TEXTURE_IMAGE_UNITS);
  for (const TextureTarget& target : kTextureTargets) {
    for (GLint unit = 0; unit < units; ++unit) {
      // Makes the unit active so that the binding query reads that unit's binding.
      glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
      if (GetInteger(target.binding) != 0)
        report.violations.emplace_back("FFGL API violation: Plugin doesn't unbind it's textures.");
    }
  }
  // Ends with unit 0 active, whichever unit was active during the scan.
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace

// Readable name for a glGetError value: empty text for 0 (no error), and "Unknown Error" for any
// code not listed.
const char* GLErrorName(unsigned error) {
  switch (error) {
    case 0: return "";
    case GL_INVALID_ENUM: return "Invalid Enum";
    case GL_INVALID_VALUE: return "Invalid Value";
    case GL_INVALID_OPERATION: return "Invalid Operation";
    case GL_STACK_OVERFLOW: return "Stack Overflow";
    case GL_STACK_UNDERFLOW: return "Stack Underflow";
    case GL_OUT_OF_MEMORY: return "Out of Memory";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "Invalid Framebuffer Operation";
    default: return "Unknown Error";
  }
}

// The report lists every rule broken, in the order of the checks below. Nothing the plugin left is
// restored except the active unit, which the texture scan leaves at unit 0.
GLCheckReport CheckGLState(const HostGLObjects& host) {
  GLCheckReport report;
  // Read before any of the checks' own queries, so the error reported was raised before the checks
  // began. glGetError returns and clears one recorded error; if several were recorded, only this
  // one is named and the others stay set.
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    report.noError = false;
    report.errorText = GLErrorName(error);
  }

  // No shader program may be left in use.
  if (GetInteger(GL_CURRENT_PROGRAM) != 0)
    report.violations.emplace_back("FFGL API violation: Plugin doesn't reset shader program.");
  // Before the scan, which changes the active unit.
  if (GetInteger(GL_ACTIVE_TEXTURE) != GL_TEXTURE0)
    report.violations.emplace_back("FFGL API violation: Plugin doesn't reset active texture unit.");
  CheckTextureBindings(report);
  // Buffer bindings are checked after the texture scan, in table order.
  CheckIntegers(std::begin(kBufferRules), std::end(kBufferRules), report);

  if (GetInteger(GL_POLYGON_MODE) != GL_FILL)
    report.violations.emplace_back("FFGL api violation: Plugin doesn't reset the polygon mode.");
  // Face culling must be disabled and the front face back to counter-clockwise, the OpenGL initial
  // values.
  if (glIsEnabled(GL_CULL_FACE) != GL_FALSE)
    report.violations.emplace_back("FFGL api violation: Plugin doesn't reset face culling.");
  if (GetInteger(GL_FRONT_FACE) != GL_CCW)
    report.violations.emplace_back("FFGL api violation: Plugin doesn't reset the front face.");
  // Blending must be disabled, and the blend equation and factors back at their initial values.
  if (glIsEnabled(GL_BLEND) != GL_FALSE)
    report.violations.emplace_back("FFGL api violation: Plugin doesn't reset the blend mode.");
  CheckIntegers(std::begin(kBlendRules), std::end(kBlendRules), report);

  GLboolean booleans[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  // Depth writes must stay enabled, and depth testing must be disabled with the function back to
  // less-than.
  glGetBooleanv(GL_DEPTH_WRITEMASK, booleans);
  if (booleans[0] != GL_TRUE)
    report.violations.emplace_back("FFGL api violation: Plugin doesn't reset the depth write mask.");
  if (glIsEnabled(GL_DEPTH_TEST) != GL_FALSE)
    report.violations.emplace_back("FFGL api violation: Plugin doesn't reset the depth testing state.");
  if (GetInteger(GL_DEPTH_FUNC) != GL_LESS)
    report.violations.emplace_back("FFGL api violation: Plugin doesn't reset the depth testing function.");
  GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
  // All four channels must be writable; a single masked channel is enough for the message.
  if (colourMask[0] != GL_TRUE || colourMask[1] != GL_TRUE || colourMask[2] != GL_TRUE || colourMask[3] != GL_TRUE)
    report.violations.emplace_back("FFGL api violation: Plugin doesn't reset the color write mask.");

  // Pixel store values first, then the scissor and stencil tests, which must both be disabled.
  CheckIntegers(std::begin(kPixelStoreRules), std::end(kPixelStoreRules), report);
  if (glIsEnabled(GL_SCISSOR_TEST) != GL_FALSE)
    report.violations.emplace_back("FFGL api violation: Plugin doesn't reset the scissor test.");
  if (glIsEnabled(GL_STENCIL_TEST) != GL_FALSE)
    report.violations.emplace_back("FFGL api violation: Plugin doesn't reset the stencil test.");
  // Both bindings must be the host's framebuffer. For example, with host framebuffer 5 and
  // framebuffer 0 left bound for both, two messages are added.
  if (GetInteger(GL_DRAW_FRAMEBUFFER_BINDING) != static_cast<GLint>(host.framebuffer))
    report.violations.emplace_back("FFGL api violation: Plugin doesn't rebind the host's draw framebuffer.");
  if (GetInteger(GL_READ_FRAMEBUFFER_BINDING) != static_cast<GLint>(host.framebuffer))
    report.violations.emplace_back("FFGL api violation: Plugin doesn't rebind the host's read framebuffer.");
  // A zero entry names no texture and is skipped. A nonzero name that glIsTexture no longer
  // recognizes counts as deleted: it gets a message and is also listed in deletedInputs, so the
  // caller can tell which inputs were deleted.
  for (const uint32_t texture : host.inputTextures) {
    if (texture == 0 || glIsTexture(texture) != GL_FALSE) continue;
    report.violations.emplace_back("FFGL api violation: Plugin deleted an input texture of the host.");
    report.deletedInputs.push_back(texture);
  }
  return report;
}

}  // namespace kavrin
