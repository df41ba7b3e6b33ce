// Fails every query (low 32 bits all ones, junk above) while its instance lives normally.
#include "examples/plugins/kit/PluginKit.h"

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KFAI";
  p.name = "FailingResults";
  p.recordCalls = true;
  p.parameters = {
      {.name = "Number", .defaultNumber = 0.5f, .group = "Group", .displayName = "Shown"},
      {.name = "Words", .type = Text, .defaultText = "words"},
      {.name = "Pick", .type = Option, .elements = {{"One", 1.0f}}},
  };
  // The listed codes, among them instantiation (18) and initialisation (34), fall through to the
  // kit; every other code answers 0x12345678FFFFFFFF, whose low 32 bits are all ones.
  p.intercept = [](uint32_t code, uint64_t, uint64_t) -> std::optional<uint64_t> {
    switch (code) {
      case 2:
      case 17:
      case 18:
      case 19:
      case 21:
      case 22:
      case 23:
      case 34: return std::nullopt;
      default: return 0x12345678FFFFFFFFull;
    }
  };
  return p;
}
