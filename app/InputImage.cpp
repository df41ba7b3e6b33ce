// Decoding with stb_image and the upload through the transfer manager.
#include "app/InputImage.h"

#include <stb_image.h>

#include <cstring>
#include <limits>

#include "engine/managers/TransferManager.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "vulkan/ImageDescription.h"

namespace kavrin {

std::optional<DecodedImage> DecodeImageFile(const std::string& path) {
  const std::optional<std::vector<uint8_t>> bytes = vorn::File::ReadAll(path);
  if (!bytes) {
    VORN_ERROR("Failed loading file " << path);
    return std::nullopt;
  }
  if (bytes->empty() || bytes->size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    VORN_ERROR("Failed decoding image " << path << ": the file is empty or too large.");
    return std::nullopt;
  }
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(bytes->data(), static_cast<int>(bytes->size()), &width, &height, &channels, 4);
  if (pixels == nullptr) {
    VORN_ERROR("Failed decoding image " << path << ": " << stbi_failure_reason());
    return std::nullopt;
  }
  DecodedImage image;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  image.rgba.assign(pixels, pixels + size_t{image.width} * image.height * 4);
  stbi_image_free(pixels);
  return image;
}

vorn::ImageHandle LoadInputImage(vorn::TransferManager& transfers, const std::string& path) {
  const std::optional<DecodedImage> image = DecodeImageFile(path);
  if (!image) return {};
  vorn::ImageDescription description;
  description.kind = vorn::ImageDescription::Image2D;
  description.width = image->width;
  description.height = image->height;
  description.format = VK_FORMAT_R8G8B8A8_UNORM;
  const vorn::TransferHandle<vorn::ImageHandle> transfer =
      transfers.StartImageTransfer(image->rgba.data(), image->rgba.size(), description);
  // The transfer manager logged why.
  return transfer.IsValid() ? transfers.FinishImageTransfer(transfer) : vorn::ImageHandle();
}

std::string DefaultInputPath(const char* name) {
  return vorn::File::Join(vorn::File::GetSpecialLocation(vorn::File::SpecialLocation::ExecutableDirectory),
                          std::string("Resources/") + name);
}

}  // namespace kavrin
