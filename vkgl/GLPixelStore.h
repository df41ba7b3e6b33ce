// The pixel store as OpenGL starts it, for the host's own uploads and read-backs: a plugin may leave a
// row length, skips, an alignment or a pixel buffer bound that would make our transfers overrun.
#pragma once

#include <cstdint>

namespace vorn {

// For its lifetime the pack and unpack row length, image height, skip rows, skip pixels and skip images are
// 0, both alignments 4, and no pixel pack or unpack buffer is bound; the state found is put back at the
// end. Requires a current context for its whole lifetime.
class PixelStoreAtDefaults {
 public:
  PixelStoreAtDefaults();
  ~PixelStoreAtDefaults();
  PixelStoreAtDefaults(const PixelStoreAtDefaults&) = delete;
  PixelStoreAtDefaults& operator=(const PixelStoreAtDefaults&) = delete;

  // The pixel store settings touched, in order: pack then unpack, each row length, image height, skip
  // rows, skip pixels, skip images, alignment.
  static constexpr int kSettingCount = 12;

 private:
  int32_t found_[kSettingCount] = {};
  int32_t packBuffer_ = 0;
  int32_t unpackBuffer_ = 0;
  bool changed_ = false;
};

}  // namespace vorn
