// The text form of a sampler configuration.
#include "vulkan/SamplerConfig.h"

namespace vorn {

namespace {
// Any value other than Linear prints as "Nearest".
const char* FilterName(SamplerConfig::Filter filter) { return filter == SamplerConfig::Linear ? "Linear" : "Nearest"; }
const char* AddressName(SamplerConfig::AddressMode mode) {
  switch (mode) {
    case SamplerConfig::Repeat: return "Repeat";
    case SamplerConfig::RepeatMirrored: return "RepeatMirrored";
    // Any other value, including one outside the enum, prints as "ClampToEdge".
    default: return "ClampToEdge";
  }
}
}  // namespace

std::string SamplerConfig::Text() const {
  // The trailing ", 0" is fixed text and comes from no field.
  return std::string(FilterName(minFilter)) + ", " + FilterName(magFilter) + ", " + FilterName(mipmapMode) + ", " +
         AddressName(addressU) + ", " + AddressName(addressV) + ", " + AddressName(addressW) + ", 0";
}

}  // namespace vorn
