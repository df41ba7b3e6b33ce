// Shader building for kit plugins.
#include "KitGL.h"

#include <cstdio>

namespace kit {

// gl_VertexID 0, 1, 2 gives corners (0,0), (2,0), (0,2), in clip space (-1,-1), (3,-1), (-1,3):
// one triangle that covers the whole viewport, with uv running 0..1 inside it.
const char* const FullScreenVertexShader = R"(#version 410 core
out vec2 uv;
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  uv = corner;
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

namespace {

// Returns the shader name, or 0 after printing the log, which is cut to 2047 characters plus its
// terminator.
GLuint Compile(GLenum stage, const char* source) {
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    std::fprintf(stderr, "kit: shader compilation failed: %s\n", log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

GLuint BuildProgram(const char* vertexSource, const char* fragmentSource) {
  GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource);
  GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource);
  // When either stage fails, the other is deleted too, so no shader object is left behind.
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // Attached shaders are only flagged for deletion here; OpenGL frees them with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  // On a failed link the program is deleted and 0 returned, as BuildProgram's callers test.
  if (ok != GL_TRUE) {
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof(log), nullptr, log);
    std::fprintf(stderr, "kit: program link failed: %s\n", log);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

namespace {

// Saves the draw framebuffer, the scissor test and box, and the clear colour, clears, then
// restores them. rectangle is x, y, width, height. With no rectangle, scissoring is switched off
// so a scissor the host left enabled cannot limit the clear.
void ClearWith(GLuint framebuffer, const GLint* rectangle, const float colour[4]) {
  GLint draw = 0, box[4] = {};
  GLfloat previous[4];
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_SCISSOR_BOX, box);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  if (rectangle) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(rectangle[0], rectangle[1], rectangle[2], rectangle[3]);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  glClearColor(colour[0], colour[1], colour[2], colour[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  // Both the enable state and the box are restored, since the clear may have changed either.
  scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
  glScissor(box[0], box[1], box[2], box[3]);
  glClearColor(previous[0], previous[1], previous[2], previous[3]);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
}

}  // namespace

// Whole framebuffer: a null rectangle.
void Clear(GLuint framebuffer, float red, float green, float blue, float alpha) {
  const float colour[4] = {red, green, blue, alpha};
  ClearWith(framebuffer, nullptr, colour);
}

// The rectangle is packed as x, y, width, height for glScissor.
void ClearRectangle(GLuint framebuffer, GLint x, GLint y, GLsizei width, GLsizei height, float red, float green,
                    float blue, float alpha) {
  const GLint rectangle[4] = {x, y, width, height};
  const float colour[4] = {red, green, blue, alpha};
  ClearWith(framebuffer, rectangle, colour);
}

}  // namespace kit
