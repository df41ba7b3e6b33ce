// A place the engine renders to each frame.
#pragma once

#include <cstdint>

#include "output/GfxOutputTarget.h"

namespace vorn {

class GfxOutput {
 public:
  virtual ~GfxOutput() = default;
  // Render thread, once per frame, under the manager's lock. An invalid target skips the output.
  virtual GfxOutputTarget AcquireTarget() = 0;
  // Render thread, after the frame ran, under the manager's lock.
  virtual void Present() = 0;
  // Render thread, under the manager's lock, instead of Present: the frame could not render into the
  // target it acquired. The output must not present it and must be able to acquire again next frame.
  virtual void Withdraw() = 0;
  virtual uint16_t GetWidth() const = 0;
  virtual uint16_t GetHeight() const = 0;
  // Render thread, after AcquireTargets released every lock and while the frame keeps the output
  // alive: for work that takes locks of its own (starting a timer), which must not nest in ours.
  virtual void AfterAcquire() {}
};

}  // namespace vorn
