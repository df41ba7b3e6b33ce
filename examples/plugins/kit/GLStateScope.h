// Saves the OpenGL state a kit plugin touches while drawing and puts it back when it goes: the host
// must find its state exactly as it left it.
#pragma once

#include "KitGL.h"

namespace kit {

class GLStateScope {
 public:
  // Saves program, vertex array, draw framebuffer, viewport, active unit, and the 2D texture and
  // sampler bindings of units 0 to units - 1.
  explicit GLStateScope(int units);
  ~GLStateScope();
  GLStateScope(const GLStateScope&) = delete;
  GLStateScope& operator=(const GLStateScope&) = delete;

 private:
  static constexpr int kMaxUnits = 4;
  int units_;
  GLint program_ = 0;
  GLint vertexArray_ = 0;
  GLint drawFramebuffer_ = 0;
  GLint viewport_[4] = {};
  GLint activeTexture_ = GL_TEXTURE0;
  GLint textures_[kMaxUnits] = {};
  GLint samplers_[kMaxUnits] = {};
};

}  // namespace kit
