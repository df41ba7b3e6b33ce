// The text form of an image description, used in every image message.
#include "vulkan/ImageDescription.h"

#include "vulkan/ImageFormat.h"

namespace vorn {

std::string ImageDescription::Text() const {
  const char* kindName = kind == Image1D ? "1D" : kind == Image2D ? "2D" : "2DArray";
  return std::string(kindName) + ":" + std::to_string(width) + "x" + std::to_string(height) + "x" +
         std::to_string(depth) + "@" + ImageFormat::Name(format);
}

}  // namespace vorn
