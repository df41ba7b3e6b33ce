// Kavrin Gradient: an animated source. Two colours (one picked as RGBA, one as HSBA) run as a linear
// or radial gradient, or as stripes, moving at the chosen speed with the host's time (in seconds), so a
// host that steps its clock by frame gets the same picture every run.
#include <cmath>

#include "kit/GLStateScope.h"
#include "kit/KitGL.h"
#include "kit/PluginKit.h"

namespace {

enum : uint32_t { kRed, kGreen, kBlue, kAlpha, kHue, kSaturation, kBrightness, kSecondAlpha, kSpeed, kPattern };

// triangle is 0 at whole numbers and 1 halfway. Linear: uv.x * 0.5 takes s from 0 at the left edge
// to 1 at the right when phase is 0. Radial: a corner is about 0.7071 from the centre, times
// 0.70710678 gives 0.5, so s reaches 1 at the corners. Stripes: eight hard-edged bands across the
// width, from step rather than a smooth wave.
const char* const kFragmentShader = R"(#version 410 core
in vec2 uv;
out vec4 colour;
uniform vec4 first;
uniform vec4 second;
uniform float phase;
uniform int pattern;
// 0 at whole numbers, 1 halfway between: a wave without a seam.
float triangle(float x) { return 1.0 - abs(2.0 * fract(x) - 1.0); }
void main() {
  float s;
  if (pattern == 1)
    s = triangle(length(uv - 0.5) * 0.70710678 + phase);
  else if (pattern == 2)
    s = step(0.5, fract(uv.x * 8.0 + phase));
  else
    s = triangle(uv.x * 0.5 + phase);
  colour = mix(first, second, s);
}
)";

// Hue wraps to 0..1 before scaling to six sectors; e.g. h 1.5 becomes 0.5, then 3.0, sector 3 with
// f 0; with s 1 and v 1 that row gives (0, 1, 1). The % 6 keeps the table index in range if
// rounding makes the scaled hue exactly 6.
void HsbToRgb(float h, float s, float v, float rgb[3]) {
  h = (h - std::floor(h)) * 6.0f;
  const int sector = static_cast<int>(h) % 6;
  const float f = h - std::floor(h);
  const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  const float table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
  for (int i = 0; i < 3; ++i) rgb[i] = table[sector][i];
}

class GradientInstance : public kit::Instance {
 public:
  ~GradientInstance() override {
    glDeleteProgram(program_);
    glDeleteVertexArrays(1, &vertexArray_);
  }

  bool Create() override {
    program_ = kit::BuildProgram(kit::FullScreenVertexShader, kFragmentShader);
    if (!program_) return false;
    glGenVertexArrays(1, &vertexArray_);
    first_ = glGetUniformLocation(program_, "first");
    second_ = glGetUniformLocation(program_, "second");
    phase_ = glGetUniformLocation(program_, "phase");
    pattern_ = glGetUniformLocation(program_, "pattern");
    return true;
  }

  void Process(const kit::ProcessRecord& record) override {
    // In double precision: a host clock that has run for a day still moves the gradient smoothly.
    const double cycles = static_cast<double>(Number(kSpeed)) * HostTime();
    // Only the fractional part reaches the float uniform: speed 0.25 at time 10 s gives 2.5
    // cycles, phase 0.5. The shader's patterns repeat every whole cycle, so dropping the integer
    // part changes nothing on screen.
    const float phase = static_cast<float>(cycles - std::floor(cycles));

    float second[3];
    // The second colour comes from the three HSB parameters; its alpha is a separate parameter.
    HsbToRgb(Number(kHue), Number(kSaturation), Number(kBrightness), second);

    // Zero units: this method binds no textures, but the program, vertex array, draw framebuffer
    // and viewport it changes are still saved.
    kit::GLStateScope scope(0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, record.hostFramebuffer);
    // A source reads no inputs, so it draws even when the record carries none.
    glViewport(0, 0, static_cast<GLsizei>(CurrentViewport().width), static_cast<GLsizei>(CurrentViewport().height));
    glUseProgram(program_);
    glUniform4f(first_, Number(kRed), Number(kGreen), Number(kBlue), Number(kAlpha));
    glUniform4f(second_, second[0], second[1], second[2], Number(kSecondAlpha));
    glUniform1f(phase_, phase);
    // Pattern 1 is radial, 2 stripes; any other rounded value falls to the linear branch of the
    // shader.
    glUniform1i(pattern_, static_cast<GLint>(std::lround(Number(kPattern))));
    glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }

 private:
  GLuint program_ = 0;
  GLuint vertexArray_ = 0;
  GLint first_ = -1, second_ = -1, phase_ = -1, pattern_ = -1;
};

}  // namespace

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KGRD";
  p.name = "Kavrin Gradient";
  p.type = Source;
  p.takesTime = true;
  p.parameters = {
      {.name = "Red", .type = Red, .defaultNumber = 1.0f, .group = "First Colour"},
      {.name = "Green", .type = Green, .defaultNumber = 0.5f, .group = "First Colour"},
      {.name = "Blue", .type = Blue, .defaultNumber = 0.0f, .group = "First Colour"},
      {.name = "Alpha", .type = Alpha, .defaultNumber = 1.0f, .group = "First Colour"},
      {.name = "Hue", .type = Hue, .defaultNumber = 0.6f, .group = "Second Colour"},
      {.name = "Saturation", .type = Saturation, .defaultNumber = 1.0f, .group = "Second Colour"},
      {.name = "Brightness", .type = Brightness, .defaultNumber = 1.0f, .group = "Second Colour"},
      {.name = "Second Alpha", .type = Alpha, .defaultNumber = 1.0f, .group = "Second Colour", .displayName = "Alpha"},
      {.name = "Speed", .defaultNumber = 0.25f, .minimum = 0.0f, .maximum = 4.0f, .displayName = "Speed (cycles/s)"},
      {.name = "Pattern", .type = Option, .elements = {{"Linear", 0.0f}, {"Radial", 1.0f}, {"Stripes", 2.0f}}},
  };
  p.create = [] { return std::make_unique<GradientInstance>(); };
  return p;
}
