// Kavrin Pixelate: an effect that turns its input into square cells, or round dots on transparency,
// of the chosen size in output pixels.
#include <cmath>

#include "kit/GLStateScope.h"
#include "kit/KitGL.h"
#include "kit/PluginKit.h"

namespace {

enum : uint32_t { kCellSize, kShape };

// Each fragment takes the texel under its cell's centre; e.g. cell size 16 and pixel (37.5, 5.5):
// floor gives (2, 0), centre (40, 8). That centre is scaled by inputSize / outputSize. With Dots,
// fragments more than half a cell from the centre become transparent black, which leaves each
// cell's corners empty.
const char* const kFragmentShader = R"(#version 410 core
out vec4 colour;
uniform sampler2D inputImage;
uniform vec2 inputSize;
uniform vec2 outputSize;
uniform float cellSize;
uniform int shape;
void main() {
  vec2 pixel = gl_FragCoord.xy;
  vec2 centre = (floor(pixel / cellSize) + 0.5) * cellSize;
  // The used part of the input is inputSize texels from the origin, whatever the texture's full size.
  ivec2 texel = ivec2(clamp(centre / outputSize * inputSize, vec2(0.0), inputSize - 1.0));
  colour = texelFetch(inputImage, texel, 0);
  if (shape == 1 && length(pixel - centre) > cellSize * 0.5) colour = vec4(0.0);
}
)";

class PixelateInstance : public kit::Instance {
 public:
  ~PixelateInstance() override {
    glDeleteProgram(program_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteSamplers(1, &sampler_);
  }

  bool Create() override {
    program_ = kit::BuildProgram(kit::FullScreenVertexShader, kFragmentShader);
    if (!program_) return false;
    glGenVertexArrays(1, &vertexArray_);
    // Our own sampler makes the host's texture complete whatever its filter settings.
    glGenSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    inputSize_ = glGetUniformLocation(program_, "inputSize");
    outputSize_ = glGetUniformLocation(program_, "outputSize");
    cellSize_ = glGetUniformLocation(program_, "cellSize");
    shape_ = glGetUniformLocation(program_, "shape");
    return true;
  }

  void Process(const kit::ProcessRecord& record) override {
    // Without a non-null first input nothing is drawn and the host's framebuffer is left as it
    // was.
    if (record.inputCount < 1 || !record.inputs[0]) return;
    const kit::Texture& input = *record.inputs[0];
    const kit::Viewport& viewport = CurrentViewport();

    // One unit, because only unit 0 gets a texture and sampler below.
    kit::GLStateScope scope(1);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, record.hostFramebuffer);
    glViewport(0, 0, static_cast<GLsizei>(viewport.width), static_cast<GLsizei>(viewport.height));
    glUseProgram(program_);
    glUniform2f(inputSize_, static_cast<float>(input.width), static_cast<float>(input.height));
    glUniform2f(outputSize_, static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    // At least 1, so the shader never divides by zero or a negative size; 1 makes one cell per
    // output pixel.
    glUniform1f(cellSize_, std::max(1.0f, Number(kCellSize)));
    // Rounded, so any value other than 1 gives squares.
    glUniform1i(shape_, static_cast<GLint>(std::lround(Number(kShape))));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, input.handle);
    glBindSampler(0, sampler_);
    glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }

 private:
  GLuint program_ = 0;
  GLuint vertexArray_ = 0;
  GLuint sampler_ = 0;
  GLint inputSize_ = -1, outputSize_ = -1, cellSize_ = -1, shape_ = -1;
};

}  // namespace

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KPIX";
  p.name = "Kavrin Pixelate";
  p.type = Effect;
  p.parameters = {
      {.name = "Cell Size",
       .defaultNumber = 16.0f,
       .minimum = 1.0f,
       .maximum = 128.0f,
       .displayName = "Cell Size (px)"},
      {.name = "Shape", .type = Option, .elements = {{"Squares", 0.0f}, {"Dots", 1.0f}}},
  };
  p.create = [] { return std::make_unique<PixelateInstance>(); };
  return p;
}
