// Leaves chosen pieces of OpenGL state dirty after each frame, to exercise the host's state check.
// The pieces come from its text parameter "State", or when that is empty from KAVRIN_DIRTY_STATE: a
// comma-separated list of program, activeTexture:<unit>, texture:<target>:<unit> (target 1d, 2d, 3d,
// 1dArray, 2dArray, rectangle, cubeMap, cubeMapArray, buffer, 2dMultisample, 2dMultisampleArray),
// arrayBuffer, indirectBuffer, packBuffer, unpackBuffer, transformFeedbackBuffer, elementArrayBuffer
// (binds a vertex array too), uniformBuffer, vertexArray, polygonMode, cullFace, frontFace, blend,
// blendEquationRgb, blendEquationAlpha, blendSrcRgb, blendSrcAlpha, blendDstRgb, blendDstAlpha,
// depthMask, depthTest, depthFunc, colorMask, invalidOperation, invalidEnum.
// Every frame first clears the host framebuffer to green.
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "examples/plugins/kit/KitGL.h"
#include "examples/plugins/kit/PluginKit.h"

namespace {

// Maps the second field of a "texture:<target>:<unit>" token to its OpenGL target; a name not
// found here makes Apply drop that token without touching any state.
const std::map<std::string, GLenum> textureTargets = {
    {"1d", GL_TEXTURE_1D},
    {"2d", GL_TEXTURE_2D},
    {"3d", GL_TEXTURE_3D},
    {"1dArray", GL_TEXTURE_1D_ARRAY},
    {"2dArray", GL_TEXTURE_2D_ARRAY},
    {"rectangle", GL_TEXTURE_RECTANGLE},
    {"cubeMap", GL_TEXTURE_CUBE_MAP},
    {"cubeMapArray", GL_TEXTURE_CUBE_MAP_ARRAY},
    {"buffer", GL_TEXTURE_BUFFER},
    {"2dMultisample", GL_TEXTURE_2D_MULTISAMPLE},
    {"2dMultisampleArray", GL_TEXTURE_2D_MULTISAMPLE_ARRAY},
};

// Token names that bind the instance's one lazily made buffer to the given target;
// elementArrayBuffer is handled apart because that binding belongs to a vertex array.
const std::map<std::string, GLenum> bufferTargets = {
    {"arrayBuffer", GL_ARRAY_BUFFER},
    {"indirectBuffer", GL_DRAW_INDIRECT_BUFFER},
    {"packBuffer", GL_PIXEL_PACK_BUFFER},
    {"unpackBuffer", GL_PIXEL_UNPACK_BUFFER},
    {"transformFeedbackBuffer", GL_TRANSFORM_FEEDBACK_BUFFER},
    {"uniformBuffer", GL_UNIFORM_BUFFER},
};

class DirtyInstance : public kit::Instance {
 public:
  // Only objects that were actually generated are deleted, since each handle stays 0 until its
  // first use.
  ~DirtyInstance() override {
    for (auto& [target, texture] : textures_) glDeleteTextures(1, &texture);
    if (buffer_) glDeleteBuffers(1, &buffer_);
    if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
    if (program_) glDeleteProgram(program_);
  }

  // The green clear restores the previous draw framebuffer and clear colour, so the only state
  // left changed is what the listed pieces set.
  void Process(const kit::ProcessRecord& record) override {
    GLint draw = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, record.hostFramebuffer);
    GLfloat previous[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));

    // The parameter wins whenever it is non-empty; the environment variable is read only
    // otherwise, and an empty list yields no tokens, so nothing is left dirty.
    std::string list = TextValue(0);
    if (list.empty()) {
      const char* env = std::getenv("KAVRIN_DIRTY_STATE");
      list = env ? env : "";
    }
    std::stringstream tokens(list);
    // Empty tokens, as in "blend,,cullFace", reach Apply with an empty name that matches no
    // branch; a trailing comma adds no token.
    for (std::string token; std::getline(tokens, token, ',');) Apply(token);
  }

 private:
  // operator[] inserts 0 for a target not yet seen, so the first call per target generates a
  // texture and later calls reuse it for every unit.
  GLuint Texture(GLenum target) {
    GLuint& texture = textures_[target];
    if (!texture) glGenTextures(1, &texture);
    return texture;
  }
  // One buffer serves every buffer target and the element array binding, made on first request and
  // kept across frames.
  GLuint Buffer() {
    if (!buffer_) glGenBuffers(1, &buffer_);
    return buffer_;
  }
  GLuint VertexArray() {
    if (!vertexArray_) glGenVertexArrays(1, &vertexArray_);
    return vertexArray_;
  }

  // Splits on ':' into at most three fields, with missing ones left empty and extra ones ignored;
  // "texture:2d:3" gives name "texture", first "2d", second "3".
  void Apply(const std::string& token) {
    std::stringstream parts(token);
    std::string name, first, second;
    std::getline(parts, name, ':');
    std::getline(parts, first, ':');
    std::getline(parts, second, ':');
    if (name == "program") {
      if (!program_)
        program_ = kit::BuildProgram(kit::FullScreenVertexShader,
                                     "#version 410 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n");
      glUseProgram(program_);
    } else if (name == "activeTexture") {
      // atoi of a missing or non-numeric unit is 0, so a bare "activeTexture" selects GL_TEXTURE0.
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(std::atoi(first.c_str())));
    } else if (name == "texture") {
      auto target = textureTargets.find(first);
      if (target == textureTargets.end()) return;
      GLint active = 0;
      // The active unit is saved and put back, so only the texture binding on the chosen unit
      // stays changed; "texture:cubeMap:5" leaves unit 5's cube map bound while the active unit is
      // unchanged.
      glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(std::atoi(second.c_str())));
      glBindTexture(target->second, Texture(target->second));
      glActiveTexture(static_cast<GLenum>(active));
    } else if (auto buffer = bufferTargets.find(name); buffer != bufferTargets.end()) {
      glBindBuffer(buffer->second, Buffer());
    } else if (name == "elementArrayBuffer") {
      // The element array binding is stored in the bound vertex array, so this also leaves the
      // instance's vertex array bound.
      glBindVertexArray(VertexArray());
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buffer());
    } else if (name == "vertexArray") {
      glBindVertexArray(VertexArray());
    } else if (name == "polygonMode") {
      glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    } else if (name == "cullFace") {
      glEnable(GL_CULL_FACE);
    } else if (name == "frontFace") {
      glFrontFace(GL_CW);
    } else if (name == "blend") {
      glEnable(GL_BLEND);
    } else if (name == "blendEquationRgb") {
      // Each blend piece departs from the default equations (add, add) and factors (one, zero) in
      // just the named slot; here only the RGB equation becomes subtract.
      glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_FUNC_ADD);
    } else if (name == "blendEquationAlpha") {
      glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX);
    } else if (name == "blendSrcRgb") {
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ZERO, GL_ONE, GL_ZERO);
    } else if (name == "blendSrcAlpha") {
      glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_SRC_ALPHA, GL_ZERO);
    } else if (name == "blendDstRgb") {
      glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
    } else if (name == "blendDstAlpha") {
      glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else if (name == "depthMask") {
      glDepthMask(GL_FALSE);
    } else if (name == "depthTest") {
      glEnable(GL_DEPTH_TEST);
    } else if (name == "depthFunc") {
      glDepthFunc(GL_LEQUAL);
    } else if (name == "colorMask") {
      glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    } else if (name == "invalidOperation") {
      // A uniform set without a current program.
      GLint current = 0;
      // The current program is put back afterwards, so the error is the only lasting effect.
      glGetIntegerv(GL_CURRENT_PROGRAM, &current);
      glUseProgram(0);
      glUniform1f(0, 1.0f);
      glUseProgram(static_cast<GLuint>(current));
    } else if (name == "invalidEnum") {
      glEnable(0x1234);
    }
  }

  std::map<GLenum, GLuint> textures_;
  GLuint buffer_ = 0;
  GLuint vertexArray_ = 0;
  GLuint program_ = 0;
};

}  // namespace

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KDRT";
  p.name = "DirtyState";
  p.type = Source;
  p.recordCalls = true;
  p.parameters = {{.name = "State", .type = Text}};
  p.create = [] { return std::make_unique<DirtyInstance>(); };
  return p;
}
