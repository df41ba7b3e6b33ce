// A source that clears to blue and then does what its text parameter "Actions" lists (comma-separated):
// busy:<ms> busy-waits that long in Process; glError calls glEnable(0) (GL_INVALID_ENUM) in Process;
// timeElapsed wraps its clear in a GL_TIME_ELAPSED query of its own, as a plugin timing itself does.
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>

#include "examples/plugins/kit/KitGL.h"
#include "examples/plugins/kit/PluginKit.h"

namespace {

class WorkloadInstance : public kit::Instance {
 public:
  ~WorkloadInstance() override {
    if (query_) glDeleteQueries(1, &query_);
  }

  void Process(const kit::ProcessRecord& record) override {
    bool timed = false;
    std::stringstream tokens(TextValue(0));
    for (std::string token; std::getline(tokens, token, ',');) {
      if (token.rfind("busy:", 0) == 0) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::microseconds(static_cast<long>(std::atof(token.c_str() + 5) * 1000));
        while (std::chrono::steady_clock::now() < until) {
        }
      } else if (token == "glError") {
        glEnable(0);
      } else if (token == "timeElapsed") {
        timed = true;
      }
    }
    if (timed) {
      if (!query_) glGenQueries(1, &query_);
      // The previous frame's result, read only when ready.
      GLint available = 0;
      if (started_) glGetQueryObjectiv(query_, GL_QUERY_RESULT_AVAILABLE, &available);
      if (!started_ || available) {
        glBeginQuery(GL_TIME_ELAPSED, query_);
        started_ = true;
      } else {
        timed = false;
      }
    }
    GLint draw = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, record.hostFramebuffer);
    GLfloat previous[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    if (timed) glEndQuery(GL_TIME_ELAPSED);
  }

 private:
  GLuint query_ = 0;
  bool started_ = false;
};

}  // namespace

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KWRK";
  p.name = "Workload";
  p.type = Source;
  p.parameters = {{.name = "Actions", .type = Text}};
  p.create = [] { return std::make_unique<WorkloadInstance>(); };
  return p;
}
