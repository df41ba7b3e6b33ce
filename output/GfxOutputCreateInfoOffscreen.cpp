// An offscreen create info builds an offscreen output.
#include "output/GfxOutputCreateInfoOffscreen.h"

#include "output/GfxOutputOffscreen.h"

namespace vorn {

std::unique_ptr<GfxOutput> GfxOutputCreateInfoOffscreen::CreateOutput(VulkanDevice& device) {
  return GfxOutputOffscreen::Create(device, *this);
}

}  // namespace vorn
