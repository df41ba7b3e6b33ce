// One monitor of the desktop as the display output type and new windows see it.
#pragma once

#include <cstdint>
#include <string>

#include "output/GfxRect.h"

namespace vorn {

struct GfxDisplay {
  bool primary = false;
  std::string deviceName;
  std::string monitorName;
  std::string adapterName;
  std::string adapterKey;
  uint32_t refreshRate = 0;
  GfxRect workArea;
  GfxRect monitorRect;
  uint32_t width = 0;
  uint32_t height = 0;
  float uiScale = 1.0f;
  uint64_t flag = 0;
};

}  // namespace vorn
