// A description an output type offers; it builds the output it describes.
#pragma once

#include <memory>

namespace vorn {

class GfxOutput;
class VulkanDevice;

class GfxOutputCreateInfo {
 public:
  virtual ~GfxOutputCreateInfo() = default;
  // Null on failure (the reason is logged where it is found).
  virtual std::unique_ptr<GfxOutput> CreateOutput(VulkanDevice& device) = 0;
};

}  // namespace vorn
