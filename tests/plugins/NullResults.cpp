// Answers 0 (a null pointer) wherever the host expects a pointer or a string: information, names,
// text values and defaults, element names and file extensions.
#include "examples/plugins/kit/PluginKit.h"

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KNUL";
  p.name = "NullResults";
  p.recordCalls = true;
  p.parameters = {
      {.name = "Number", .defaultNumber = 0.5f},
      {.name = "Words", .type = Text, .defaultText = "words"},
      {.name = "Path", .type = File, .extensions = {"png"}},
      {.name = "Pick", .type = Option, .elements = {{"One", 1.0f}}},
  };
  p.intercept = [](uint32_t code, uint64_t input, uint64_t) -> std::optional<uint64_t> {
    switch (code) {
      case 0:
      case 5:
      case 35:
      case 44: return 0;
      case 6:
      case 9: return input == 1 || input == 2 ? std::optional<uint64_t>(0) : std::nullopt;
      default: return std::nullopt;
    }
  };
  return p;
}
