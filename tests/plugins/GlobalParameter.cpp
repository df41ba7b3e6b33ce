// A source that clears to the red of its "Level" parameter. Built twice: one keeps the level in a global
// shared by all its instances (the last one set wins, as with per-instance state kept in globals), the
// other in its instance.
#include <bit>

#include "examples/plugins/kit/KitGL.h"
#include "examples/plugins/kit/PluginKit.h"

namespace {

float sharedLevel = 0.5f;

class LevelInstance : public kit::Instance {
 public:
  void Process(const kit::ProcessRecord& record) override {
    const float level = SHARED_LEVEL ? sharedLevel : Number(0);
    kit::Clear(record.hostFramebuffer, level, 0.0f, 0.0f, 1.0f);
  }
};

}  // namespace

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = LEVEL_ID;
  p.name = LEVEL_NAME;
  p.type = Source;
  p.parameters = {{.name = "Level", .defaultNumber = 0.5f}};
  p.create = [] { return std::make_unique<LevelInstance>(); };
  // Every instance's value lands in the one global too.
  p.intercept = [](uint32_t code, uint64_t input, uint64_t instance) -> std::optional<uint64_t> {
    if (code == 8 && instance != 0 && input != 0) {
      const auto* value = reinterpret_cast<const kit::ParameterValue*>(static_cast<uintptr_t>(input));
      if (value->index == 0) sharedLevel = std::bit_cast<float>(static_cast<uint32_t>(value->value));
    }
    return std::nullopt;
  };
  return p;
}
