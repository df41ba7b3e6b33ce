// An instance a check run makes beside the stage's own, drawing into a target of its own: the resize check's
// instance created at the new size, and the instance check's side-by-side and lone instances.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app/CheckReport.h"
#include "app/FFGLRecords.h"
#include "app/GLStateGuard.h"
#include "app/HostClock.h"

namespace vorn {
class OpenGLContext;
}  // namespace vorn

namespace kavrin {

class PluginInstance;
class PluginLibrary;
struct ParameterSetting;

// The pixels of the framebuffer's first colour attachment, top row first, whatever the plugin left of the
// pixel store and read bindings. The context must be current.
RgbaImage ReadFramebuffer(uint32_t framebuffer, uint32_t width, uint32_t height);

// With the context current on the calling thread, for every call.
class CheckCopy {
 public:
  // Instantiated at width x height (code 18) with the values set; null when the plugin gives no instance.
  static std::unique_ptr<CheckCopy> Create(PluginLibrary& library, vorn::OpenGLContext& context, uint32_t width,
                                           uint32_t height, const std::vector<ParameterSetting>& values);
  ~CheckCopy();
  CheckCopy(const CheckCopy&) = delete;
  CheckCopy& operator=(const CheckCopy&) = delete;

  // One frame at width x height as the stage's pass runs one: codes 23, 20 and 38, 17 into the copy's own
  // target (made again when the size changes), then the state check against that target. The framebuffer
  // bindings found are put back.
  GLCheckReport Render(uint32_t width, uint32_t height, const ClockReading& reading, TimeUnit unit,
                       std::span<const FFGLTexture> inputs);
  // The last frame's pixels.
  RgbaImage Read() const;
  PluginInstance& Instance() { return *instance_; }

 private:
  CheckCopy() = default;
  void MakeTarget(uint32_t width, uint32_t height);
  void ReleaseTarget();

  std::unique_ptr<PluginInstance> instance_;
  uint32_t framebuffer_ = 0;
  uint32_t texture_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

}  // namespace kavrin
