// An RGBA8 image both APIs see: an exportable Vulkan image registered with the image manager, its
// memory imported into OpenGL, and an OpenGL texture placed on that memory.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/managers/EngineHandles.h"
#include "vulkan/ImageDescription.h"

namespace vorn {

class GraphicsEngine;

// Created, used and destroyed with the OpenGL context current; no locks of its own.
class VKGLImage {
 public:
  // Null after one error line (and the OpenGL error warning where one was pending).
  static std::unique_ptr<VKGLImage> Create(GraphicsEngine& engine, uint32_t width, uint32_t height);
  // Deletes the texture and the memory object; the Vulkan image goes by deferred destruction.
  ~VKGLImage();
  VKGLImage(const VKGLImage&) = delete;
  VKGLImage& operator=(const VKGLImage&) = delete;

  const ImageHandle& Image() const { return image_; }
  const ImageDescription& Description() const { return description_; }
  uint32_t Width() const { return description_.width; }
  uint32_t Height() const { return description_.Height(); }
  uint32_t Texture() const { return texture_; }
  uint32_t MemoryObject() const { return memoryObject_; }
  // The texture was deleted by other code (a plugin may delete what it is given): its name may be handed out
  // again, so it is no longer this image's to delete.
  void DisownTexture() { texture_ = 0; }
  // Bytes of one image of this size, as the pool counts them.
  uint64_t Bytes() const { return uint64_t{Width()} * Height() * 4; }

 private:
  explicit VKGLImage(const ImageDescription& description) : description_(description) {}

  ImageHandle image_;
  ImageDescription description_;
  uint32_t memoryObject_ = 0;
  uint32_t texture_ = 0;
};

}  // namespace vorn
