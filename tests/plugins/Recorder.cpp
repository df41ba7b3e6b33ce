// Records every call into the call log and decodes nothing itself: the host's call order and
// arguments are read back by the tests. Its 32-bit results carry junk in the high half.
// KAVRIN_RECORDER_FAIL_INIT=1 fails initialisation; KAVRIN_RECORDER_NO_INSTANCE=1 gives no instance.
#include <cstdlib>
#include <cstring>

#include "examples/plugins/kit/PluginKit.h"

namespace {

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value && std::strcmp(value, "1") == 0;
}

}  // namespace

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KREC";
  p.name = "Recorder";
  p.type = Effect;
  p.recordCalls = true;
  p.junkHighHalf = true;
  p.parameters = {
      {.name = "Amount",
       .defaultNumber = 0.25f,
       .minimum = -1.0f,
       .maximum = 2.0f,
       .group = "Main",
       .displayName = "Amount Shown"},
      {.name = "Label", .type = Text, .defaultText = "hello"},
      {.name = "Choice",
       .type = Option,
       .defaultNumber = 1.0f,
       .elements = {{"First", 0.0f}, {"Second", 1.0f}, {"Third", 2.0f}}},
      {.name = "Hidden", .visible = false},
      {.name = "Broken Range"},
      {.name = "Media", .type = File, .extensions = {"png", "JPG"}},
  };
  p.initialise = [] { return !EnvSet("KAVRIN_RECORDER_FAIL_INIT"); };
  p.create = []() -> std::unique_ptr<Instance> {
    if (EnvSet("KAVRIN_RECORDER_NO_INSTANCE")) return nullptr;
    return std::make_unique<Instance>();
  };
  // The range of "Broken Range" is scribbled over and then refused.
  p.intercept = [](uint32_t code, uint64_t input, uint64_t) -> std::optional<uint64_t> {
    if (code != 41) return std::nullopt;
    auto* range = reinterpret_cast<Range*>(static_cast<uintptr_t>(input));
    if (range->index != 4) return std::nullopt;
    range->minimum = 5.0f;
    range->maximum = 7.0f;
    return 0xA5A5A5A5FFFFFFFFull;
  };
  return p;
}
