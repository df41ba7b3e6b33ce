// The plugin's pass: runs the current FFGL instance once per frame on the shared framebuffer, with the
// two input images as its textures, checks the OpenGL state it leaves behind and keeps its diagnostics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "app/FFGLRecords.h"
#include "app/GLStateGuard.h"
#include "app/HostClock.h"
#include "app/PluginDiagnostics.h"
#include "engine/managers/EngineHandles.h"
#include "vkgl/RenderPassOpenGL.h"

namespace kavrin {

class PluginInstance;

// Codes 20 (to a plugin that takes the time) and 38: what an instance is sent before each of its frames.
void SendClockReading(PluginInstance& instance, const ClockReading& reading, TimeUnit unit);

// Render thread, with the OpenGL context current (the setters also on the main thread before the
// render thread starts).
class RenderPassFFGL : public vorn::RenderPassOpenGL {
 public:
  explicit RenderPassFFGL(vorn::VKGLManager& manager) : RenderPassOpenGL(manager) {}
  ~RenderPassFFGL() override;

  void SetOutputSize(uint32_t width, uint32_t height) {
    outputWidth_ = width;
    outputHeight_ = height;
  }
  // Take effect at the next AddToFrameGraph.
  void SetInput1(const vorn::ImageHandle& image) { input1_ = image; }
  void SetInput2(const vorn::ImageHandle& image) { input2_ = image; }
  // Not owned; may be null. Takes effect at the next RenderGL. Another instance resets the diagnostics.
  void SetInstance(PluginInstance* instance);
  // The state check after the latest plugin frame.
  const GLCheckReport& LastCheck() const { return lastCheck_; }
  // Violations, timing and debug messages of the instance's frames so far.
  PluginDiagnostics& Diagnostics() { return diagnostics_; }
  const PluginDiagnostics& Diagnostics() const { return diagnostics_; }
  // Not owned; read before every plugin frame. Without one the plugin gets time 0 at the default tempo.
  void SetClock(const HostClock* clock) { clock_ = clock; }
  // Any thread; takes effect at the next frame.
  void SetTimeUnit(TimeUnit unit) { unit_.store(unit); }
  TimeUnit Unit() const { return unit_.load(); }
  // What the latest plugin frame was sent, and the frames read from the clock so far (a stepped clock's frame
  // number, across instances).
  const ClockReading& LastReading() const { return lastReading_; }
  uint64_t ClockFrames() const { return clockFrames_; }
  // The input records of the latest plugin frame, texture names included (render thread).
  std::span<const FFGLTexture> FrameInputs() const { return {records_.data(), inputCount_}; }
  // Timing and debug capture are on from construction; off only to measure what they cost (benchmarks).
  void SetTimingAndDebugCapture(bool on) { capture_ = on; }

  // Registers both inputs as external inputs of the graph, then adds the pass.
  bool AddToFrameGraph(vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard) override;
  void GetInputs(std::vector<vorn::FrameGraphImage>& inputs) override { inputs = inputs_; }
  vorn::OpenGLOutputSize GetOutputSize() override { return {outputWidth_, outputHeight_}; }
  // Codes 23, 20, 38 and 17, timed and with their debug messages captured, then the state check into LastCheck and
  // the diagnostics, followed by a change of context and the X errors of the plugin's calls since the last
  // frame. Without an instance it does nothing.
  void RenderGL(vorn::FrameBlackboard& blackboard, uint32_t textureCount, const uint32_t* textures,
                uint32_t framebuffer) override;

 private:
  uint32_t outputWidth_ = 1920;
  uint32_t outputHeight_ = 1080;
  vorn::ImageHandle input1_;
  vorn::ImageHandle input2_;
  std::vector<vorn::FrameGraphImage> inputs_;
  // The sizes of this frame's registered inputs: an input changed after registration must not give the
  // plugin a size other than that of the texture it gets.
  std::array<FFGLTexture, 2> records_{};
  size_t inputCount_ = 0;
  PluginInstance* instance_ = nullptr;
  const HostClock* clock_ = nullptr;
  std::atomic<TimeUnit> unit_{TimeUnit::Seconds};
  ClockReading lastReading_;
  uint64_t clockFrames_ = 0;
  GLCheckReport lastCheck_;
  bool capture_ = true;
  PluginDiagnostics diagnostics_;
  PluginGpuTimer gpuTimer_;
};

}  // namespace kavrin
