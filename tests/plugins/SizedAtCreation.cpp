// A source that fills the lower-left quarter of its area with red on black. Built twice: one takes the
// area from the viewport it was created with and ignores code 23 (as plugins that size their buffers once
// do), the other follows code 23.
#include "examples/plugins/kit/KitGL.h"
#include "examples/plugins/kit/PluginKit.h"

namespace {

class QuarterInstance : public kit::Instance {
 public:
  bool Create() override {
    created_ = CurrentViewport();
    return true;
  }

  void Process(const kit::ProcessRecord& record) override {
    const kit::Viewport area = FOLLOWS_RESIZE ? CurrentViewport() : created_;
    GLint draw = 0, box[4] = {};
    GLfloat previous[4];
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, record.hostFramebuffer);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, static_cast<GLsizei>(area.width / 2), static_cast<GLsizei>(area.height / 2));
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glScissor(box[0], box[1], box[2], box[3]);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
  }

 private:
  kit::Viewport created_{0, 0, 0, 0};
};

}  // namespace

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = QUARTER_ID;
  p.name = QUARTER_NAME;
  p.type = Source;
  p.recordCalls = true;
  p.create = [] { return std::make_unique<QuarterInstance>(); };
  return p;
}
