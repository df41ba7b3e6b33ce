// Which frames the engine has begun and which of them the GPU has finished, so that a resource let go
// while frames are in flight is destroyed only once no frame that may have used it still runs.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorn {

// Thread-safe. Without an engine driving it every frame counts as finished, so managers used on their
// own (tools, tests) destroy what they let go at once, as before.
class FrameTimeline {
 public:
  // The frame the engine is building now: what is let go during it is tagged with this number.
  uint64_t Current() const { return current_.load(std::memory_order_acquire); }
  // Every frame up to and including this one has finished on the GPU.
  uint64_t Completed() const { return completed_.load(std::memory_order_acquire); }
  // True when something tagged with `frame` can no longer be in use by the GPU.
  bool IsFinished(uint64_t frame) const { return frame <= Completed(); }

  // The engine, on the render thread, before it collects: `frame` is the new frame's number (it only
  // grows) and `completed` the newest frame whose fence has been waited for.
  void BeginFrame(uint64_t frame, uint64_t completed) {
    completed_.store(completed, std::memory_order_release);
    current_.store(frame, std::memory_order_release);
  }
  // The engine, once the device is idle (shutdown): everything begun has finished.
  void FinishAll() { completed_.store(current_.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  std::atomic<uint64_t> current_{0};
  std::atomic<uint64_t> completed_{UINT64_MAX};
};

}  // namespace vorn
