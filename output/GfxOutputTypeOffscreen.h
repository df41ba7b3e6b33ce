// The offscreen output type: renders without a window, for tests, benchmarks and captures.
#pragma once

#include <cstdint>

#include "output/GfxOutputType.h"

namespace vorn {

class GfxOutputTypeOffscreen : public GfxOutputType {
 public:
  GfxOutputTypeOffscreen(uint32_t width, uint32_t height) : width_(width), height_(height) {}

  // One create info of the type's size.
  std::vector<std::unique_ptr<GfxOutputCreateInfo>> EnumerateCreateInfos(const GfxOutputTypeHandle& type) override;

 private:
  uint32_t width_;
  uint32_t height_;
};

}  // namespace vorn
