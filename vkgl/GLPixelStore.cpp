// Saving, resetting and restoring the pixel store around the host's own transfers.
#include "vkgl/GLPixelStore.h"

#include <GL/glew.h>

namespace vorn {

namespace {

struct Setting {
  GLenum name;
  GLint initial;
};

constexpr Setting kSettings[PixelStoreAtDefaults::kSettingCount] = {
    {GL_PACK_ROW_LENGTH, 0},  {GL_PACK_IMAGE_HEIGHT, 0},  {GL_PACK_SKIP_ROWS, 0},     {GL_PACK_SKIP_PIXELS, 0},
    {GL_PACK_SKIP_IMAGES, 0}, {GL_PACK_ALIGNMENT, 4},     {GL_UNPACK_ROW_LENGTH, 0},  {GL_UNPACK_IMAGE_HEIGHT, 0},
    {GL_UNPACK_SKIP_ROWS, 0}, {GL_UNPACK_SKIP_PIXELS, 0}, {GL_UNPACK_SKIP_IMAGES, 0}, {GL_UNPACK_ALIGNMENT, 4},
};

}  // namespace

PixelStoreAtDefaults::PixelStoreAtDefaults() {
  // Reads only; a setting already at its start value is not written twice, so the usual case (a plugin
  // that behaves) costs the queries alone.
  for (int i = 0; i < kSettingCount; ++i) {
    glGetIntegerv(kSettings[i].name, &found_[i]);
    if (found_[i] != kSettings[i].initial) {
      glPixelStorei(kSettings[i].name, kSettings[i].initial);
      changed_ = true;
    }
  }
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer_);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer_);
  if (packBuffer_ != 0) glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (unpackBuffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

PixelStoreAtDefaults::~PixelStoreAtDefaults() {
  if (changed_)
    for (int i = 0; i < kSettingCount; ++i)
      if (found_[i] != kSettings[i].initial) glPixelStorei(kSettings[i].name, found_[i]);
  if (packBuffer_ != 0) glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer_));
  if (unpackBuffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer_));
}

}  // namespace vorn
