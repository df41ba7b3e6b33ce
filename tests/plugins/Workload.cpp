// A source that clears to blue and then does what its text parameter "Actions" lists (comma-separated):
// busy:<ms> busy-waits that long in Process; glError calls glEnable(0) (GL_INVALID_ENUM) in Process;
// timeElapsed wraps its clear in a GL_TIME_ELAPSED query of its own, as a plugin timing itself does;
// hang:<frame> never returns from Process from that frame (counted from 1) on; exit:<frame> calls exit(3) in
// that frame; hangOnFile:<path> and exitOnFile:<path> do the same in the first frame that finds the file;
// hangMark:<path> creates that file once Process hangs; waitWhileFile:<path> does not return from Process while
// the file exists. With WORKLOAD_HANG_IN set to an FFGL call code, that call never returns when made without an
// instance (a global call: GetInfo, a parameter query while the host loads the plugin).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "examples/plugins/kit/KitGL.h"
#include "examples/plugins/kit/PluginKit.h"

namespace {

[[noreturn]] void NeverReturn(const std::string& mark = {}) {
  if (!mark.empty())
    if (FILE* file = std::fopen(mark.c_str(), "w")) std::fclose(file);
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class WorkloadInstance : public kit::Instance {
 public:
  ~WorkloadInstance() override {
    if (query_) glDeleteQueries(1, &query_);
  }

  void Process(const kit::ProcessRecord& record) override {
    ++frames_;
    bool timed = false;
    std::string mark;
    {
      std::stringstream tokens(TextValue(0));
      for (std::string token; std::getline(tokens, token, ',');)
        if (token.rfind("hangMark:", 0) == 0) mark = token.substr(9);
    }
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
      } else if (token.rfind("hang:", 0) == 0) {
        if (frames_ >= std::atol(token.c_str() + 5)) NeverReturn(mark);
      } else if (token.rfind("exit:", 0) == 0) {
        if (frames_ == std::atol(token.c_str() + 5)) std::exit(3);
      } else if (token.rfind("hangOnFile:", 0) == 0) {
        if (access(token.c_str() + 11, F_OK) == 0) NeverReturn(mark);
      } else if (token.rfind("waitWhileFile:", 0) == 0) {
        while (access(token.c_str() + 14, F_OK) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      } else if (token.rfind("exitOnFile:", 0) == 0) {
        if (access(token.c_str() + 11, F_OK) == 0) std::exit(3);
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
  long frames_ = 0;
};

}  // namespace

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KWRK";
  p.name = "Workload";
  p.type = Source;
  p.parameters = {{.name = "Actions", .type = Text}};
  p.create = [] { return std::make_unique<WorkloadInstance>(); };
  if (const char* code = std::getenv("WORKLOAD_HANG_IN")) {
    const uint32_t hangIn = static_cast<uint32_t>(std::atoi(code));
    p.intercept = [hangIn](uint32_t call, uint64_t, uint64_t instance) -> std::optional<uint64_t> {
      if (call == hangIn && instance == 0) NeverReturn();
      return std::nullopt;
    };
  }
  return p;
}
