// The offscreen type offers one output of its size.
#include "output/GfxOutputTypeOffscreen.h"

#include "output/GfxOutputCreateInfoOffscreen.h"

namespace vorn {

std::vector<std::unique_ptr<GfxOutputCreateInfo>> GfxOutputTypeOffscreen::EnumerateCreateInfos(
    const GfxOutputTypeHandle& type) {
  auto info = std::make_unique<GfxOutputCreateInfoOffscreen>();
  info->outputType = type;
  info->width = width_;
  info->height = height_;
  std::vector<std::unique_ptr<GfxOutputCreateInfo>> infos;
  infos.push_back(std::move(info));
  return infos;
}

}  // namespace vorn
