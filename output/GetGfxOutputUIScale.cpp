// UI scale of a visited output.
#include "output/GetGfxOutputUIScale.h"

#include "output/GfxOutputDisplay.h"

namespace vorn {

void GetGfxOutputUIScale::Visit(const GfxOutput& output) {
  const auto* display = dynamic_cast<const GfxOutputDisplay*>(&output);
  scale_ = display ? display->UIScale() : 0.0f;
}

}  // namespace vorn
