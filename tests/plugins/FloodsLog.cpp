// Floods the host's log through SetLogCallback: on every frame "Same Lines" times one identical line and
// "Numbered Lines" lines that all differ.
#include <string>

#include "examples/plugins/kit/PluginKit.h"

namespace {

enum : uint32_t { kSame, kNumbered };

void (*hostLog)(const char*) = nullptr;

class FloodingInstance : public kit::Instance {
 public:
  void Process(const kit::ProcessRecord&) override {
    if (!hostLog) return;
    for (int i = 0; i < static_cast<int>(Number(kSame)); ++i) hostLog("FloodsLog same line.");
    for (int i = 0; i < static_cast<int>(Number(kNumbered)); ++i)
      hostLog(("FloodsLog line " + std::to_string(++numbered_) + ".").c_str());
  }

 private:
  uint64_t numbered_ = 0;
};

}  // namespace

KIT_EXPORT void SetLogCallback(void (*callback)(const char*)) { hostLog = callback; }

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KFLD";
  p.name = "FloodsLog";
  p.type = Source;
  p.parameters = {
      {.name = "Same Lines", .minimum = 0.0f, .maximum = 100000.0f},
      {.name = "Numbered Lines", .minimum = 0.0f, .maximum = 100000.0f},
  };
  p.create = [] { return std::make_unique<FloodingInstance>(); };
  return p;
}
