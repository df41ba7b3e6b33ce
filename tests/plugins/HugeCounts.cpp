// Claims counts and lengths no host should take at their word: four billion parameters, option elements and
// file extensions, a parameter name and a text value with no end in sight, and a range of NaN to infinity.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "examples/plugins/kit/PluginKit.h"

namespace {

constexpr uint64_t kHuge = 4'000'000'000u;
// Far longer than any bound a host may choose, and never terminated.
char endless[300'000];

uint64_t Pointer(const void* p) { return reinterpret_cast<uintptr_t>(p); }
uint64_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

}  // namespace

kit::Plugin kit::Describe() {
  std::memset(endless, 'N', sizeof(endless));
  Plugin p;
  p.id = "KHUG";
  p.name = "HugeCounts";
  p.type = Source;
  p.recordCalls = true;
  p.parameters = {
      {.name = "Wild", .defaultNumber = 0.25f},
      {.name = "Mode", .type = Option, .elements = {{"One", 0.0f}, {"Two", 1.0f}}},
      {.name = "Image", .type = File, .extensions = {"png"}},
      {.name = "Caption", .type = Text, .defaultText = "caption"},
      {.name = "Endless"},
  };
  static const size_t described = p.parameters.size();
  p.intercept = [](uint32_t code, uint64_t input, uint64_t) -> std::optional<uint64_t> {
    static const char* extra = "Extra";
    static const char* element = "Element";
    switch (code) {
      case 4: return kHuge;
      case 5:
        if (input == 4) return Pointer(endless);
        return input >= described ? std::optional<uint64_t>(Pointer(extra)) : std::nullopt;
      case 15: return input >= described ? std::optional<uint64_t>(Standard) : std::nullopt;
      case 41: {
        auto* range = reinterpret_cast<Range*>(static_cast<uintptr_t>(input));
        if (range->index != 0) return std::nullopt;
        range->minimum = std::numeric_limits<float>::quiet_NaN();
        range->maximum = std::numeric_limits<float>::infinity();
        return Success;
      }
      case 31: return input == 1 ? std::optional<uint64_t>(kHuge) : std::nullopt;
      case 35:
      case 36: {
        const auto* e = reinterpret_cast<const Element*>(static_cast<uintptr_t>(input));
        if (e->index != 1 || e->element < 2) return std::nullopt;
        return code == 35 ? Pointer(element) : Bits(static_cast<float>(e->element));
      }
      case 43: return input == 2 ? std::optional<uint64_t>(kHuge) : std::nullopt;
      case 44: return Pointer("png");
      case 6:
      case 9: return input == 3 ? std::optional<uint64_t>(Pointer(endless)) : std::nullopt;
      default: return std::nullopt;
    }
  };
  return p;
}
