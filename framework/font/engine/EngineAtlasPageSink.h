// Glyph atlas pages through the engine: staging memory from the buffer manager, the upload through the
// transfer manager.
#pragma once

#include <cstdint>
#include <span>

#include "engine/managers/EngineHandles.h"
#include "framework/font/AtlasPageSink.h"
#include "framework/font/GlyphAtlas.h"

namespace vorn {

class BufferManager;
class TransferManager;
class VulkanDevice;

// Render thread only, like the atlases it serves. The managers must outlive the sink.
class EngineAtlasPageSink : public AtlasPageSink {
 public:
  EngineAtlasPageSink(const VulkanDevice& device, BufferManager& buffers, TransferManager& transfers);
  EngineAtlasPageSink(const EngineAtlasPageSink&) = delete;
  EngineAtlasPageSink& operator=(const EngineAtlasPageSink&) = delete;

  // The staging buffer is held until the next upload; empty after an error line when none can be had.
  std::span<uint8_t> AcquireStaging(uint64_t bytes) override;
  // Uploads the staging memory last acquired and gives the buffer back; invalid when the transfer failed
  // (the transfer manager logs why). Calling it without staging memory acquired stops the program.
  Handle UploadPage(uint32_t width, uint32_t height) override;
  // The atlas's current page as the image this sink made of it.
  static ImageHandle PageImage(const GlyphAtlas& atlas);
  // The engine's VulkanDevice.
  const void* Device() const override;

 private:
  const VulkanDevice& device_;
  BufferManager& buffers_;
  TransferManager& transfers_;
  StagingHandle staging_;
};

}  // namespace vorn
