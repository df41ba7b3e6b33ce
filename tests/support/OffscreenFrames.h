// What the engine-level fixtures share: an RGBA8 pixel, an offscreen output to render into and read back,
// and an image uploaded from pixels.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "engine/managers/EngineHandles.h"
#include "output/GfxOutputHandles.h"

namespace vorn {

class GfxOutputManager;
class GfxOutputOffscreen;
class GraphicsEngine;

namespace test {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgba& colour);

// An offscreen output of the size in place of `handle`'s (when valid), which it then names; null on failure,
// with a test failure said.
GfxOutputOffscreen* CreateOffscreenOutput(GfxOutputManager& outputs, uint32_t width, uint32_t height,
                                          GfxOutputHandle& handle);
// The output's last image, rows top to bottom; empty when there is none.
std::vector<Rgba> ReadPixels(GfxOutputOffscreen& output);
// A width × height RGBA8 image of the pixels (rows top to bottom); invalid when the transfer failed.
ImageHandle UploadImage(GraphicsEngine& engine, uint32_t width, uint32_t height, const std::vector<Rgba>& pixels);

}  // namespace test
}  // namespace vorn
