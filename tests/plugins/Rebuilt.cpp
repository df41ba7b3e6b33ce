// One plugin source built twice, as a developer rebuilds a plugin: REBUILT_COLOUR_R/G/B (0 to 255) is the
// colour the build clears to, scaled by its "Level" parameter; the text parameter "Build" has REBUILT_BUILD
// as its default, so a test can tell which build runs. Same unique ID and parameter names in both builds.
#include "examples/plugins/kit/KitGL.h"
#include "examples/plugins/kit/PluginKit.h"

namespace {

class RebuiltInstance : public kit::Instance {
 public:
  void Process(const kit::ProcessRecord& record) override {
    const float level = Number(0);
    kit::Clear(record.hostFramebuffer, level * REBUILT_COLOUR_R / 255.0f, level * REBUILT_COLOUR_G / 255.0f,
               level * REBUILT_COLOUR_B / 255.0f, 1.0f);
  }
};

}  // namespace

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KRBL";
  p.name = "Rebuilt";
  p.type = Source;
  p.parameters = {
      {.name = "Level", .type = Standard, .defaultNumber = 1.0f},
      {.name = "Build", .type = Text, .defaultText = REBUILT_BUILD},
  };
  p.create = [] { return std::make_unique<RebuiltInstance>(); };
  return p;
}
