// A source that shows the clock it was sent, opaque so a window shows it as it is: in the left half red is
// the whole part of the time (modulo 256), green its fraction, blue the tempo (modulo 256); in the right half
// red is the bar's phase; fractions as floor(x * 256). Built twice: answering yes to the set-time capability,
// and answering no (it then turns magenta if code 20 comes anyway).
#include <algorithm>
#include <cmath>

#include "examples/plugins/kit/KitGL.h"
#include "examples/plugins/kit/PluginKit.h"

namespace {

float Byte(double value) { return static_cast<float>(value) / 255.0f; }

// floor(x * 256) of a fraction in [0, 1), as a byte.
double FractionByte(double fraction) { return std::min(255.0, std::floor(fraction * 256.0)); }

class ProbeInstance : public kit::Instance {
 public:
  void SetTime(double time) override {
    kit::Instance::SetTime(time);
    sentTime_ = true;
  }

  void Process(const kit::ProcessRecord& record) override {
    float left[3] = {1.0f, 0.0f, 1.0f}, right[3] = {1.0f, 0.0f, 1.0f};
    if (PROBE_TAKES_TIME || !sentTime_) {
      const double time = HostTime();
      const double whole = std::floor(time);
      left[0] = Byte(std::fmod(whole, 256.0));
      left[1] = Byte(FractionByte(time - whole));
      left[2] = Byte(std::fmod(std::round(Beat().beatsPerMinute), 256.0));
      right[0] = Byte(FractionByte(Beat().barPhase));
      right[1] = right[2] = 0.0f;
    }
    const kit::Viewport& area = CurrentViewport();
    const GLint half = static_cast<GLint>(area.width / 2);
    GLint draw = 0, box[4] = {};
    GLfloat previous[4];
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, record.hostFramebuffer);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, half, static_cast<GLsizei>(area.height));
    glClearColor(left[0], left[1], left[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(half, 0, static_cast<GLsizei>(area.width) - half, static_cast<GLsizei>(area.height));
    glClearColor(right[0], right[1], right[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glScissor(box[0], box[1], box[2], box[3]);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
  }

 private:
  bool sentTime_ = false;
};

}  // namespace

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = PROBE_ID;
  p.name = PROBE_NAME;
  p.type = Source;
  p.takesTime = PROBE_TAKES_TIME;
  p.recordCalls = true;
  p.create = [] { return std::make_unique<ProbeInstance>(); };
  return p;
}
