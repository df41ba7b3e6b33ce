// The description of a display output: which monitor, where, how its window looks and presents.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "output/GfxDisplay.h"
#include "output/GfxOutputCreateInfo.h"
#include "output/GfxOutputHandles.h"
#include "output/GfxWindow.h"
#include "output/GfxWindowFactory.h"

namespace vorn {

class GfxOutputCreateInfoDisplay : public GfxOutputCreateInfo {
 public:
  std::unique_ptr<GfxOutput> CreateOutput(VulkanDevice& device) override;

  GfxOutputTypeHandle outputType;
  GfxDisplay display;
  std::string title = "Display Output";
  GfxRect rect;
  GfxColor background;
  uint8_t framed = 0;
  // 0 not top-most, 1 top-most, 2 top, 3 bottom.
  uint8_t zOrder = 0;
  uint8_t vsync = 1;
  uint8_t noTearing = 1;
  void* parentWindow = nullptr;
  // How the window is made; the platform's window unless a test replaces it.
  GfxWindowFactory windowFactory = CreatePlatformWindow;
};

}  // namespace vorn
