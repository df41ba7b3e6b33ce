// Decoding with stb_image and the upload through the transfer manager.
#include "app/InputImage.h"

#include <stb_image.h>

#include <cstring>
#include <limits>
#include <memory>

#include "engine/managers/TransferManager.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Streams.h"
#include "vulkan/ImageDescription.h"

namespace kavrin {

namespace {

// The whole file, read for stb_image, which takes at most an int's worth of bytes.
std::optional<std::vector<uint8_t>> ReadImageBytes(const std::string& path) {
  // Nothing comes back when the file cannot be read, after one error line that names the path.
  std::optional<std::vector<uint8_t>> bytes = vorn::File::ReadAll(path);
  if (!bytes) {
    VORN_ERROR("Failed loading file " << path);
    return std::nullopt;
  }
  // stb_image takes the length as an int, so a file over 2147483647 bytes (INT_MAX) cannot be
  // passed to it, and an empty file has nothing to decode. Both are refused here, so callers may
  // cast the size to int.
  if (bytes->empty() || bytes->size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    VORN_ERROR("Failed decoding image " << path << ": the file is empty or too large.");
    return std::nullopt;
  }
  return bytes;
}

// Reads only the header from the bytes already in memory, so LoadInputImage can check the size
// without decoding anything. A width or height of zero or less counts as a failure.
std::optional<ImageSize> SizeOf(const std::string& path, const std::vector<uint8_t>& bytes) {
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels) || width <= 0 ||
      height <= 0) {
    VORN_ERROR("Failed decoding image " << path << ": " << stbi_failure_reason());
    return std::nullopt;
  }
  return ImageSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

// Pixels that stb_image allocates go back through stbi_image_free, so StbiPixels frees them on
// every early return.
struct StbiFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};
using StbiPixels = std::unique_ptr<stbi_uc, StbiFree>;

// Four bytes a pixel; null after one error line.
StbiPixels Decode(const std::string& path, const std::vector<uint8_t>& bytes, ImageSize& size) {
  int width = 0, height = 0, channels = 0;
  // The last argument asks for four channels whatever the file holds, so grey or RGB files also
  // come out as RGBA. channels receives the file's own count and is not used.
  StbiPixels pixels(stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4));
  if (!pixels) {
    VORN_ERROR("Failed decoding image " << path << ": " << stbi_failure_reason());
    return nullptr;
  }
  // size is written only on success.
  size = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  return pixels;
}

}  // namespace

std::optional<DecodedImage> DecodeImageFile(const std::string& path) {
  std::optional<std::vector<uint8_t>> bytes = ReadImageBytes(path);
  if (!bytes) return std::nullopt;
  ImageSize size;
  StbiPixels pixels = Decode(path, *bytes, size);
  if (!pixels) return std::nullopt;
  // The file's bytes are freed before the copy below, so at most the decoded pixels and their copy
  // live together.
  bytes.reset();
  DecodedImage image;
  image.width = size.width;
  image.height = size.height;
  // Computed in size_t: a 40000 x 30000 image has 4,800,000,000 bytes, more than 32 bits can hold.
  image.rgba.assign(pixels.get(), pixels.get() + size_t{size.width} * size.height * 4);
  return image;
}

std::optional<ImageSize> ReadImageSize(const std::string& path) {
  // Only as far into the file as the header goes: the pixels are read once, for their upload.
  std::unique_ptr<vorn::InputStream> stream = vorn::OpenInputStreamFile(vorn::File::Normalise(path));
  if (!stream) {
    VORN_ERROR("Failed loading file " << path);
    return std::nullopt;
  }
  // The same limits as ReadImageBytes, checked on the stream's size, so both paths refuse the same
  // files.
  const uint64_t bytes = stream->GetSize();
  if (bytes == 0 || bytes > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
    VORN_ERROR("Failed decoding image " << path << ": the file is empty or too large.");
    return std::nullopt;
  }
  // Reader pairs the stream with the end flag that stb_image asks for through eof. The flag turns
  // true on a short read or on a skip that cannot land inside the file.
  struct Reader {
    vorn::InputStream& stream;
    bool ended = false;
  } reader{*stream};
  stbi_io_callbacks callbacks;
  callbacks.read = [](void* user, char* data, int size) {
    auto& r = *static_cast<Reader*>(user);
    const size_t read = r.stream.Read(data, static_cast<size_t>(size));
    if (read < static_cast<size_t>(size)) r.ended = true;
    return static_cast<int>(read);
  };
  // A skip is a seek relative to the current position. A target before the start or past the end
  // sets the end flag instead of seeking: at position 10, a skip of -20 (target -10) ends the
  // stream.
  callbacks.skip = [](void* user, int n) {
    auto& r = *static_cast<Reader*>(user);
    const int64_t target = static_cast<int64_t>(r.stream.Tell()) + n;
    if (target < 0 || static_cast<uint64_t>(target) > r.stream.GetSize() ||
        !r.stream.Seek(static_cast<uint64_t>(target)))
      r.ended = true;
  };
  callbacks.eof = [](void* user) { return static_cast<Reader*>(user)->ended ? 1 : 0; };
  int width = 0, height = 0, channels = 0;
  // stb_image reads through the callbacks only as far as the header needs.
  if (!stbi_info_from_callbacks(&callbacks, &reader, &width, &height, &channels) || width <= 0 || height <= 0) {
    VORN_ERROR("Failed decoding image " << path << ": " << stbi_failure_reason());
    return std::nullopt;
  }
  return ImageSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

// For a 20000 x 300 file on a device whose largest side is 16384, the text says the image is 20000
// x 300 pixels, larger than this device's largest image of 16384 x 16384 pixels.
std::string TooLargeImageText(const std::string& path, ImageSize size, uint32_t largestSide) {
  return "The input image " + path + " is " + std::to_string(size.width) + " x " + std::to_string(size.height) +
         " pixels, larger than this device's largest image of " + std::to_string(largestSide) + " x " +
         std::to_string(largestSide) + " pixels.";
}

vorn::ImageHandle LoadInputImage(vorn::TransferManager& transfers, const std::string& path) {
  std::optional<std::vector<uint8_t>> bytes = ReadImageBytes(path);
  if (!bytes) return {};
  // From the header first: an image the device cannot hold is refused before its pixels take memory.
  const std::optional<ImageSize> header = SizeOf(path, *bytes);
  if (!header) return {};
  // Each side is checked on its own against the device's largest 2D image side.
  const uint32_t largest = transfers.MaxImageSide2D();
  if (header->width > largest || header->height > largest) {
    VORN_ERROR(TooLargeImageText(path, *header, largest));
    return {};
  }
  ImageSize size;
  StbiPixels pixels = Decode(path, *bytes, size);
  if (!pixels) return {};
  // The file's bytes are freed before the staging buffer is taken.
  bytes.reset();
  // Computed in 64 bits: a 16384 x 16384 image is already 1,073,741,824 bytes, and larger sides
  // would pass what 32 bits hold.
  const uint64_t byteCount = uint64_t{size.width} * size.height * 4;
  vorn::StagingRegion region = transfers.AcquireStaging(byteCount);
  // When no staging region can be had, the invalid handle comes back; no line is logged here.
  if (!region.staging.IsValid()) return {};
  std::memcpy(region.staging.extra.mapped, pixels.get(), byteCount);
  // Freed before the image is made, so decoded pixels, staging and image never all live at once.
  pixels.reset();
  vorn::ImageDescription description;
  description.kind = vorn::ImageDescription::Image2D;
  description.width = size.width;
  description.height = size.height;
  description.format = VK_FORMAT_R8G8B8A8_UNORM;
  // Start and then Finish: the image handle comes back once the upload has finished.
  const vorn::TransferHandle<vorn::ImageHandle> transfer = transfers.StartImageTransfer(region, description);
  // The transfer manager logged why.
  return transfer.IsValid() ? transfers.FinishImageTransfer(transfer) : vorn::ImageHandle();
}

// Joins the executable's directory with Resources/ and the name; whether the file exists is not
// checked.
std::string DefaultInputPath(const char* name) {
  return vorn::File::Join(vorn::File::GetSpecialLocation(vorn::File::SpecialLocation::ExecutableDirectory),
                          std::string("Resources/") + name);
}

}  // namespace kavrin
