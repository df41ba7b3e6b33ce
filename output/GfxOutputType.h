// A kind of output, offering the outputs of that kind that can be made now.
#pragma once

#include <memory>
#include <vector>

#include "output/GfxOutputCreateInfo.h"
#include "output/GfxOutputHandles.h"

namespace vorn {

class GfxOutputType {
 public:
  virtual ~GfxOutputType() = default;
  // The type's own handle goes into each create info it makes.
  virtual std::vector<std::unique_ptr<GfxOutputCreateInfo>> EnumerateCreateInfos(const GfxOutputTypeHandle& type) = 0;
};

}  // namespace vorn
