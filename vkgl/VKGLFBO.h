// An OpenGL framebuffer over a shared image (colour attachment 0) with a depth texture of its size.
#pragma once

#include <cstdint>
#include <memory>

#include "vkgl/VKGLImage.h"

namespace vorn {

// Created, used and destroyed with the OpenGL context current.
class VKGLFBO {
 public:
  // Takes the image whatever happens: a failure destroys it too. A null image gives null, silently.
  static std::unique_ptr<VKGLFBO> Create(std::unique_ptr<VKGLImage> image);
  // Deletes the framebuffer and the depth texture, then the image.
  ~VKGLFBO();
  VKGLFBO(const VKGLFBO&) = delete;
  VKGLFBO& operator=(const VKGLFBO&) = delete;

  VKGLImage& Image() const { return *image_; }
  uint32_t Framebuffer() const { return framebuffer_; }
  uint32_t DepthTexture() const { return depthTexture_; }

 private:
  explicit VKGLFBO(std::unique_ptr<VKGLImage> image) : image_(std::move(image)) {}

  std::unique_ptr<VKGLImage> image_;
  uint32_t depthTexture_ = 0;
  uint32_t framebuffer_ = 0;
};

}  // namespace vorn
