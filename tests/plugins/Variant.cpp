// Effect, source and mixer test plugins from one source (VARIANT_TYPE 0, 1 or 2). The source clears to
// its RGBA colour; the effect copies input 0; the mixer puts input 0 in the left half and input 1 in
// the right half. They touch only framebuffer bindings and the clear colour, and restore both.
#include "examples/plugins/kit/KitGL.h"
#include "examples/plugins/kit/PluginKit.h"

namespace {

class VariantInstance : public kit::Instance {
 public:
  // Deletes the read framebuffer only if Create made one; a failed Create leaves it 0.
  ~VariantInstance() override {
    if (readFramebuffer_) glDeleteFramebuffers(1, &readFramebuffer_);
  }
  bool Create() override {
    // One framebuffer per instance, reused by Copy every frame to read the input textures; Create
    // fails when no name comes back.
    glGenFramebuffers(1, &readFramebuffer_);
    return readFramebuffer_ != 0;
  }
  void Process(const kit::ProcessRecord& record) override {
    // The caller's read and draw bindings are saved here and rebound at the end of Process, so the
    // host finds them unchanged.
    GLint read = 0, draw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, record.hostFramebuffer);
    const int width = static_cast<int>(CurrentViewport().width);
    if (VARIANT_TYPE == kit::Source) {
      GLfloat previous[4];
      glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
      // Parameters 0 to 3 are red, green, blue and alpha; the previous clear colour is saved and
      // restored around the clear.
      glClearColor(Number(0), Number(1), Number(2), Number(3));
      glClear(GL_COLOR_BUFFER_BIT);
      glClearColor(previous[0], previous[1], previous[2], previous[3]);
    } else if (VARIANT_TYPE == kit::Effect) {
      if (record.inputCount >= 1) Copy(*record.inputs[0], 0, width);
    } else {
      // The split is at width / 2: for a width of 641, input 0 fills columns 0 to 320 and input 1
      // columns 320 to 641.
      if (record.inputCount >= 1) Copy(*record.inputs[0], 0, width / 2);
      if (record.inputCount >= 2) Copy(*record.inputs[1], width / 2, width);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
  }

 private:
  void Copy(const kit::Texture& input, int left, int right) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    // The blit then scales the whole input to columns left..right at full viewport height,
    // nearest-sampled.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, input.handle, 0);
    glBlitFramebuffer(0, 0, static_cast<GLint>(input.width), static_cast<GLint>(input.height), left, 0, right,
                      static_cast<GLint>(CurrentViewport().height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Detaching keeps the reused framebuffer from holding a texture the host may delete.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  }

  GLuint readFramebuffer_ = 0;
};

}  // namespace

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = VARIANT_ID;
  p.name = VARIANT_NAME;
  p.type = VARIANT_TYPE;
  p.recordCalls = true;
  if (VARIANT_TYPE == Source) {
    p.parameters = {
        {.name = "Red", .type = Red, .defaultNumber = 1.0f},
        {.name = "Green", .type = Green},
        {.name = "Blue", .type = Blue},
        {.name = "Alpha", .type = Alpha, .defaultNumber = 1.0f},
    };
  }
  p.create = [] { return std::make_unique<VariantInstance>(); };
  return p;
}
