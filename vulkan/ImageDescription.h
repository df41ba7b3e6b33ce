// What an image is made from: kind, size, format and layers. Compared whole when images are reused.
#pragma once

#include <cstdint>
#include <string>

namespace vorn {

struct ImageDescription {
  enum Kind : uint8_t { Image1D = 0, Image2D = 1, Image2DArray = 2 };
  Kind kind = Image2D;
  uint32_t width = 0;
  uint32_t height = 0;       // 0 counts as 1
  uint32_t depth = 0;        // counted by the size rule and the text; images are made with depth 1
  uint32_t format = 0;       // a Vulkan format value
  uint32_t usage = 0;        // not read by the device layer
  uint32_t arrayLayers = 0;  // 0 counts as 1
  uint32_t reserved = 0;

  uint32_t Height() const { return height == 0 ? 1 : height; }
  uint32_t Layers() const { return arrayLayers == 0 ? 1 : arrayLayers; }
  // "2D:640x480x0@R8G8B8A8Unorm"
  std::string Text() const;

  bool operator==(const ImageDescription&) const = default;
};

static_assert(sizeof(ImageDescription) == 32, "the description is a 32-byte key");

}  // namespace vorn
