// Where a glyph atlas puts its pixels: staging memory for a page and the upload that makes it an image.
#pragma once

#include <cstdint>
#include <span>

#include "vulkan/handles/Handle.h"

namespace vorn {

class AtlasPageSink {
 public:
  virtual ~AtlasPageSink() = default;

  // Writable staging memory of the given size for the next page; empty when none can be had (the sink
  // logs why). Its contents are undefined until written.
  virtual std::span<uint8_t> AcquireStaging(uint64_t bytes) = 0;
  // Uploads the staging memory last acquired as a width × height single-channel 8-bit (R8 unorm) 2D
  // image and waits until the upload is done; an invalid handle when it failed. The atlas only holds
  // the handle: what kind of resource a page is belongs to the sink that made it.
  virtual Handle UploadPage(uint32_t width, uint32_t height) = 0;
  // Identifies the device the pages are uploaded to; the registry is registered under it.
  virtual const void* Device() const = 0;
};

}  // namespace vorn
