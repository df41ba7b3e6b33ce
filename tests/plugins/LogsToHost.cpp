// Writes into the host's log through SetLogCallback: on initialisation (also one null text, which the
// host must ignore), from a thread of its own when instantiated, and on every frame.
#include <thread>

#include "examples/plugins/kit/PluginKit.h"

namespace {

void (*hostLog)(const char*) = nullptr;

void Log(const char* text) {
  if (hostLog) hostLog(text);
}

class LoggingInstance : public kit::Instance {
 public:
  bool Create() override {
    std::thread([] { Log("LogsToHost instance from a thread of its own."); }).join();
    return true;
  }
  void Process(const kit::ProcessRecord&) override { Log("LogsToHost frame."); }
};

}  // namespace

KIT_EXPORT void SetLogCallback(void (*callback)(const char*)) { hostLog = callback; }

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KLOG";
  p.name = "LogsToHost";
  p.recordCalls = true;
  p.initialise = [] {
    Log("LogsToHost initialised.");
    Log(nullptr);
    return true;
  };
  p.create = [] { return std::make_unique<LoggingInstance>(); };
  return p;
}
