// The input images: a file decoded to 8-bit RGBA and uploaded as a 2D engine image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/managers/EngineHandles.h"

namespace vorn {
class TransferManager;
}

namespace kavrin {

struct DecodedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  // Rows top to bottom, four bytes a pixel.
  std::vector<uint8_t> rgba;
};

// Any format stb_image reads. Nothing, after one error line, for an unreadable, empty or undecodable file.
std::optional<DecodedImage> DecodeImageFile(const std::string& path);

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The size from the file's header, without decoding its pixels. Nothing, after one error line, when the file
// cannot be read or is no image stb_image knows.
std::optional<ImageSize> ReadImageSize(const std::string& path);

// "The input image <path> is W x H pixels, larger than this device's largest image of N x N pixels."
std::string TooLargeImageText(const std::string& path, ImageSize size, uint32_t largestSide);

// The shipped default input image `name` ("Input1.png", "Input2.png") in "Resources/" beside the executable.
std::string DefaultInputPath(const char* name);

// Decodes the file and uploads it in R8G8B8A8 unorm, waiting for the upload. Invalid on failure, after one
// error line; an image beyond the device's largest 2D image is refused before it is decoded. The pixels live
// on the CPU only until they are in the staging buffer: the peak is about twice the decoded size.
vorn::ImageHandle LoadInputImage(vorn::TransferManager& transfers, const std::string& path);

}  // namespace kavrin
