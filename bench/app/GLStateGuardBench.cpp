// Cost of the state check the plugin pass runs after every plugin frame.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <memory>

#include "app/GLStateGuard.h"
#include "vkgl/OpenGLContext.h"

namespace {

// A 64x64 target, a program sampling two textures and one drawn triangle, like a small plugin frame.
class PluginFrame {
 public:
  bool Create() {
    context_ = vorn::CreateOpenGLContext();
    if (!context_ || !context_->MakeCurrent()) return false;
    const char* vertex =
        "#version 410 core\nout vec2 uv;\nvoid main() {\n"
        "  uv = vec2(gl_VertexID & 1, gl_VertexID >> 1) * 2.0;\n"
        "  gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);\n}\n";
    const char* fragment =
        "#version 410 core\nin vec2 uv;\nuniform sampler2D a;\nuniform sampler2D b;\nout vec4 colour;\n"
        "void main() { colour = texture(a, uv) * texture(b, uv); }\n";
    program_ = glCreateProgram();
    for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
      GLuint shader = glCreateShader(static_cast<GLenum>(type));
      glShaderSource(shader, 1, &source, nullptr);
      glCompileShader(shader);
      glAttachShader(program_, shader);
      glDeleteShader(shader);
    }
    glLinkProgram(program_);
    glGenTextures(3, textures_);
    for (GLuint texture : textures_) {
      glBindTexture(GL_TEXTURE_2D, texture);
      glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 64, 64);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_[2], 0);
    glGenVertexArrays(1, &vertexArray_);
    glViewport(0, 0, 64, 64);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && glGetError() == GL_NO_ERROR;
  }

  // Draws with everything bound; a well-behaved plugin then unbinds it all.
  void Draw(bool unbind) {
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "a"), 0);
    glUniform1i(glGetUniformLocation(program_, "b"), 1);
    glBindVertexArray(vertexArray_);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, textures_[1]);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textures_[0]);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
    if (!unbind) return;
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(0);
    glUseProgram(0);
  }

  // The target's framebuffer and the two sampled textures, as the host hands them to a plugin.
  kavrin::HostGLObjects Host() const {
    return kavrin::HostGLObjects{framebuffer_, std::span<const uint32_t>(textures_, 2)};
  }

  ~PluginFrame() {
    if (!context_ || !context_->IsCurrent()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteTextures(3, textures_);
    glDeleteProgram(program_);
  }

 private:
  std::unique_ptr<vorn::OpenGLContext> context_;
  GLuint program_ = 0;
  GLuint textures_[3] = {};
  GLuint framebuffer_ = 0;
  GLuint vertexArray_ = 0;
};

// state.range(0): 1 when the frame left its program and textures bound (the report then carries
// violations).
void BM_CheckGLState(benchmark::State& state) {
  PluginFrame frame;
  if (!frame.Create()) {
    state.SkipWithError("OpenGL set-up failed");
    return;
  }
  const bool leaveBound = state.range(0) != 0;
  frame.Draw(!leaveBound);
  size_t violations = 0;
  const kavrin::HostGLObjects host = frame.Host();
  for (auto _ : state) {
    kavrin::GLCheckReport report = kavrin::CheckGLState(host);
    violations = report.violations.size();
    benchmark::DoNotOptimize(report);
  }
  state.counters["violations"] = static_cast<double>(violations);
}
BENCHMARK(BM_CheckGLState)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
