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
    const GLsizei half = static_cast<GLsizei>(area.width / 2), height = static_cast<GLsizei>(area.height);
    kit::ClearRectangle(record.hostFramebuffer, 0, 0, half, height, left[0], left[1], left[2], 1.0f);
    kit::ClearRectangle(record.hostFramebuffer, half, 0, static_cast<GLsizei>(area.width) - half, height, right[0],
                        right[1], right[2], 1.0f);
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
