// Glyph atlas pages through the engine's buffer and transfer managers.
#include "framework/font/engine/EngineAtlasPageSink.h"

#include <utility>

#include "engine/managers/BufferManager.h"
#include "engine/managers/StagingRegion.h"
#include "engine/managers/TransferManager.h"
#include "platform/Log.h"
#include "vulkan/ImageDescription.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

EngineAtlasPageSink::EngineAtlasPageSink(const VulkanDevice& device, BufferManager& buffers, TransferManager& transfers)
    : device_(device), buffers_(buffers), transfers_(transfers) {}

// Each call replaces staging_, so a buffer acquired earlier but never uploaded is no longer held
// here.
std::span<uint8_t> EngineAtlasPageSink::AcquireStaging(uint64_t bytes) {
  staging_ = buffers_.AcquireStaging(bytes);
  // The handle is cleared on failure, so a later UploadPage without fresh staging trips the
  // expectation instead of uploading a broken buffer.
  if (!staging_.IsValid() || staging_.extra.size == 0 || !staging_.extra.mapped) {
    staging_ = StagingHandle();
    VORN_ERROR("Failed rebuilding glyph atlas, creating staging buffer with size " << bytes << " failed");
    return {};
  }
  // The span covers the whole buffer, which may exceed the request; BuildPage checks it holds at
  // least width × height bytes.
  return {static_cast<uint8_t*>(staging_.extra.mapped), static_cast<size_t>(staging_.extra.size)};
}

Handle EngineAtlasPageSink::UploadPage(uint32_t width, uint32_t height) {
  ImageDescription description;
  description.kind = ImageDescription::Image2D;
  description.width = width;
  description.height = height;
  description.depth = 0;
  description.format = VK_FORMAT_R8_UNORM;  // one coverage byte per texel
  description.arrayLayers = 0;
  VORN_EXPECTS(staging_.IsValid(), "EngineAtlasPageSink::UploadPage called without staging memory acquired");
  // The transfer keeps the staging buffer alive while the GPU reads it; the sink lets go of it here.
  const StagingRegion region{std::exchange(staging_, StagingHandle()), 0};
  const TransferHandle<ImageHandle> transfer = transfers_.StartImageTransfer(region, description);
  // An invalid handle makes BuildPage keep the old page and coordinates.
  if (!transfer.IsValid()) return Handle();
  return transfers_.FinishImageTransfer(transfer);
}

// The atlas stores an untyped Handle; this wraps it back into the image kind UploadPage produced.
ImageHandle EngineAtlasPageSink::PageImage(const GlyphAtlas& atlas) { return ImageHandle(atlas.Image().value); }

// The device's address is the key FontRegistrySlot registers under and FontRegistryForDevice looks
// up.
const void* EngineAtlasPageSink::Device() const { return &device_; }

}  // namespace vorn
