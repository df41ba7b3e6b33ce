// A display create info builds a display output.
#include "output/GfxOutputCreateInfoDisplay.h"

#include "output/GfxOutputDisplay.h"

namespace vorn {

std::unique_ptr<GfxOutput> GfxOutputCreateInfoDisplay::CreateOutput(VulkanDevice& device) {
  return GfxOutputDisplay::Create(device, *this);
}

}  // namespace vorn
