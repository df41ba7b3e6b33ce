// A source for the check run's tests that misbehaves on request: clears to its grey parameter, logs every
// frame through SetLogCallback, and by its parameters crashes (text "Fault": "third", the default, writes
// through null on the third frame, "now" at once, "abort" aborts; anything else never), leaves blending on,
// raises GL_INVALID_ENUM or busy-waits. With CHECK_FAULTS_CRASH_IN set to an FFGL call code it also writes
// through null in that call when made without an instance (a global call: GetInfo, Initialise, a query).
#include <chrono>
#include <cstdlib>
#include <string>

#include "examples/plugins/kit/KitGL.h"
#include "examples/plugins/kit/PluginKit.h"

namespace {

enum : uint32_t { kFault, kLeaveBlend, kGLError, kBusyMs, kGrey };

void (*hostLog)(const char*) = nullptr;

// The undefined-behaviour sanitizer must let the fault happen rather than stop at it.
__attribute__((noinline, no_sanitize("undefined"))) void WriteThroughNull() {
  volatile int* nowhere = nullptr;
  *nowhere = 17;
}

class FaultInstance : public kit::Instance {
 public:
  void Process(const kit::ProcessRecord& record) override {
    ++frames_;
    if (hostLog) hostLog(("CheckFaults frame " + std::to_string(frames_) + ".").c_str());
    const std::string& fault = TextValue(kFault);
    if (fault == "abort") std::abort();
    if ((fault == "third" && frames_ == 3) || fault == "now") {
      WriteThroughNull();
    }
    GLint draw = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, record.hostFramebuffer);
    GLfloat previous[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    const float grey = Number(kGrey);
    glClearColor(grey, grey, grey, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    if (Number(kLeaveBlend) > 0.5f) glEnable(GL_BLEND);
    if (Number(kGLError) > 0.5f) glEnable(0);
    // In whole nanoseconds: a float time point since boot is only good to a few milliseconds.
    const auto until =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<float, std::milli>(Number(kBusyMs)));
    while (std::chrono::steady_clock::now() < until) {
    }
  }

 private:
  int frames_ = 0;
};

}  // namespace

KIT_EXPORT void SetLogCallback(void (*callback)(const char*)) { hostLog = callback; }

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KCHF";
  p.name = "CheckFaults";
  p.type = Source;
  p.parameters = {
      {.name = "Fault", .type = Text, .defaultText = "third"},
      {.name = "Leave Blend", .type = Boolean},
      {.name = "GL Error", .type = Boolean},
      {.name = "Busy ms", .minimum = 0.0f, .maximum = 20.0f},
      {.name = "Grey", .defaultNumber = 0.5f},
  };
  p.create = [] { return std::make_unique<FaultInstance>(); };
  if (const char* code = std::getenv("CHECK_FAULTS_CRASH_IN")) {
    const uint32_t crashIn = static_cast<uint32_t>(std::atoi(code));
    p.intercept = [crashIn](uint32_t call, uint64_t, uint64_t instance) -> std::optional<uint64_t> {
      if (call == crashIn && instance == 0) WriteThroughNull();
      return std::nullopt;
    };
  }
  return p;
}
