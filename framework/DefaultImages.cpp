// The default images: one staging buffer holding six 64 × 64 slices, one upload per slice.
#include "framework/DefaultImages.h"

#include <cstring>

#include "engine/managers/BufferManager.h"
#include "engine/managers/StagingRegion.h"
#include "engine/managers/TransferManager.h"
#include "vulkan/ImageDescription.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

// Writes all six images into one staging buffer, 16384 bytes each, then starts six uploads from
// offsets into it before finishing any of them.
bool DefaultImages::Create(BufferManager& buffers, TransferManager& transfers) {
  const StagingHandle staging = buffers.AcquireStaging(kCount * kImageBytes);
  // The staging handle may come back smaller than asked for, so all 6 × 16384 = 98304 bytes must
  // be mapped before anything is written.
  if (!staging.IsValid() || staging.extra.mapped == nullptr || staging.extra.size < kCount * kImageBytes) return false;
  auto* bytes = static_cast<uint8_t*>(staging.extra.mapped);
  for (size_t image = 0; image < kCount; ++image) {
    const uint32_t pixel = kPixels[image];
    // Splits the pixel low byte first, which makes memory order R, G, B, A: 0xFF0000FF becomes
    // {0xFF, 0, 0, 0xFF}, opaque red.
    const uint8_t rgba[4] = {static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8),
                             static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 24)};
    uint8_t* slice = bytes + image * kImageBytes;
    // Repeats the same four bytes for all 64 × 64 = 4096 texels of the slice.
    for (uint64_t texel = 0; texel < uint64_t{kSide} * kSide; ++texel) std::memcpy(slice + texel * 4, rgba, 4);
  }
  ImageDescription description;
  description.kind = ImageDescription::Image2D;
  description.width = kSide;
  description.height = kSide;
  description.format = VK_FORMAT_R8G8B8A8_UNORM;
  std::array<TransferHandle<ImageHandle>, kCount> uploads;
  for (size_t image = 0; image < kCount; ++image)
    uploads[image] = transfers.StartImageTransfer(StagingRegion{staging, image * kImageBytes}, description);
  for (size_t image = 0; image < kCount; ++image)
    images[image] = uploads[image].IsValid() ? transfers.FinishImageTransfer(uploads[image]) : ImageHandle();
  // Only transparent, black and white decide success; a missing red, green or blue still returns
  // true.
  return images[Transparent].IsValid() && images[Black].IsValid() && images[White].IsValid();
}

}  // namespace vorn
