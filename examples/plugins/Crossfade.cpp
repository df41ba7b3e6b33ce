// Kavrin Crossfade: a mixer that fades from its first input to its second, or wipes across from the
// left edge, by the chosen amount.
#include <cmath>

#include "kit/GLStateScope.h"
#include "kit/KitGL.h"
#include "kit/PluginKit.h"

namespace {

// Indices into the parameter list built in Describe, in the same order: Number(kMix) reads "Mix"
// and Number(kMode) reads "Mode".
enum : uint32_t { kMix, kMode };

// fetch picks the texel at the same relative position in each input, so inputs of different sizes
// still line up; e.g. output 800 wide and input 400 wide: fragment x 600.5 gives 300.25, texel
// 300. The clamp keeps edge fragments on the last row or column. In mode 1, fragments left of
// amount times the output width show the second input: amount 0.25 over 800 pixels gives x below
// 200.
const char* const kFragmentShader = R"(#version 410 core
out vec4 colour;
uniform sampler2D first;
uniform sampler2D second;
uniform vec2 firstSize;
uniform vec2 secondSize;
uniform vec2 outputSize;
uniform float amount;
uniform int mode;
vec4 fetch(sampler2D image, vec2 size) {
  ivec2 texel = ivec2(clamp(gl_FragCoord.xy / outputSize * size, vec2(0.0), size - 1.0));
  return texelFetch(image, texel, 0);
}
void main() {
  vec4 a = fetch(first, firstSize);
  vec4 b = fetch(second, secondSize);
  if (mode == 1)
    colour = gl_FragCoord.x < amount * outputSize.x ? b : a;
  else
    colour = mix(a, b, amount);
}
)";

class CrossfadeInstance : public kit::Instance {
 public:
  ~CrossfadeInstance() override {
    glDeleteProgram(program_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteSamplers(1, &sampler_);
  }

  // Returns false only when the program fails to build; the destructor then deletes the zero
  // names, which OpenGL ignores.
  bool Create() override {
    program_ = kit::BuildProgram(kit::FullScreenVertexShader, kFragmentShader);
    if (!program_) return false;
    glGenVertexArrays(1, &vertexArray_);
    glGenSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    firstSize_ = glGetUniformLocation(program_, "firstSize");
    secondSize_ = glGetUniformLocation(program_, "secondSize");
    outputSize_ = glGetUniformLocation(program_, "outputSize");
    amount_ = glGetUniformLocation(program_, "amount");
    mode_ = glGetUniformLocation(program_, "mode");
    // The sampler uniforms can only be set with the program current, so the host's program is
    // saved and put back; first reads unit 0 and second unit 1, the units Process binds.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "first"), 0);
    glUniform1i(glGetUniformLocation(program_, "second"), 1);
    glUseProgram(static_cast<GLuint>(previous));
    return true;
  }

  // Without two non-null inputs nothing is drawn and the host's framebuffer is left as it was.
  void Process(const kit::ProcessRecord& record) override {
    if (record.inputCount < 2 || !record.inputs[0] || !record.inputs[1]) return;
    const kit::Texture& a = *record.inputs[0];
    const kit::Texture& b = *record.inputs[1];
    const kit::Viewport& viewport = CurrentViewport();

    // Two units are saved because the loop below binds textures and samplers on units 0 and 1;
    // everything is restored when the method returns, after the draw.
    kit::GLStateScope scope(2);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, record.hostFramebuffer);
    glViewport(0, 0, static_cast<GLsizei>(viewport.width), static_cast<GLsizei>(viewport.height));
    glUseProgram(program_);
    glUniform2f(firstSize_, static_cast<float>(a.width), static_cast<float>(a.height));
    glUniform2f(secondSize_, static_cast<float>(b.width), static_cast<float>(b.height));
    glUniform2f(outputSize_, static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    glUniform1f(amount_, Number(kMix));
    // Rounded, so a stored 0.9999 still selects Wipe; any value other than 1 crossfades.
    glUniform1i(mode_, static_cast<GLint>(std::lround(Number(kMode))));
    for (GLuint unit = 0; unit < 2; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, unit == 0 ? a.handle : b.handle);
      glBindSampler(unit, sampler_);
    }
    glBindVertexArray(vertexArray_);
    // Three vertices with an empty vertex array: the single triangle of FullScreenVertexShader
    // covering the viewport.
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }

 private:
  GLuint program_ = 0;
  GLuint vertexArray_ = 0;
  GLuint sampler_ = 0;
  GLint firstSize_ = -1, secondSize_ = -1, outputSize_ = -1, amount_ = -1, mode_ = -1;
};

}  // namespace

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KXFD";
  p.name = "Kavrin Crossfade";
  p.type = Mixer;
  p.parameters = {
      {.name = "Mix", .defaultNumber = 0.5f},
      {.name = "Mode", .type = Option, .elements = {{"Crossfade", 0.0f}, {"Wipe", 1.0f}}},
  };
  p.create = [] { return std::make_unique<CrossfadeInstance>(); };
  return p;
}
