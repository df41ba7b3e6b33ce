// The plugin pass: input registration, the per-frame FFGL calls, the state check and the diagnostics.
#include "app/RenderPassFFGL.h"

#include <algorithm>
#include <optional>
#include <span>

#include "app/CurrentPluginCall.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "app/PluginXErrors.h"
#include "graph/FrameGraph.h"
#include "threading/ProgramClock.h"

namespace kavrin {

void SendClockReading(PluginInstance& instance, const ClockReading& reading, TimeUnit unit) {
  if (instance.Library().TakesTime()) instance.SetTime(reading.Sent(unit));
  instance.SetBeatInfo(static_cast<float>(reading.tempo), static_cast<float>(reading.barPhase));
}

RenderPassFFGL::~RenderPassFFGL() = default;

void RenderPassFFGL::SetInstance(PluginInstance* instance) {
  if (instance != instance_) {
    diagnostics_.Reset();
    gpuTimer_.Discard();
  }
  instance_ = instance;
}

bool RenderPassFFGL::AddToFrameGraph(vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard) {
  inputs_.assign(2, vorn::FrameGraphImage{});
  inputs_[0] = graph.RegisterExternalInput(input1_);
  inputs_[1] = graph.RegisterExternalInput(input2_);
  for (size_t k = 0; k < 2; ++k) {
    const std::optional<vorn::ImageDescription> info = graph.Describe(inputs_[k]);
    const uint32_t width = info ? info->width : 0;
    const uint32_t height = info ? info->Height() : 0;
    records_[k] = FFGLTexture{width, height, width, height, 0};
  }
  return RenderPassOpenGL::AddToFrameGraph(graph, blackboard);
}

void RenderPassFFGL::RenderGL(vorn::FrameBlackboard& blackboard, uint32_t textureCount, const uint32_t* textures,
                              uint32_t framebuffer) {
  (void)blackboard;
  if (instance_ == nullptr) return;
  // The framebuffer this frame was leased at that size: a size set after set-up waits for the next frame.
  const vorn::OpenGLOutputSize size = FrameOutputSize();
  const size_t count = std::min<size_t>(textureCount, records_.size());
  for (size_t k = 0; k < count; ++k) records_[k].handle = textures[k];
  inputCount_ = count;
  const uint64_t frame = diagnostics_.FramesRendered() + 1;
  SetPluginFrame(frame);
  lastReading_ = clock_ ? clock_->Read(clockFrames_, vorn::ProgramClock::NowNs()) : ClockReading{};
  ++clockFrames_;
  diagnostics_.BeginFrame(capture_);
  int64_t start = 0;
  if (capture_) {
    // None of these can raise an OpenGL error the state check would blame on the plugin.
    EnsureDebugOutput();
    gpuTimer_.Begin(frame);
    start = vorn::ProgramClock::NowNs();
  }
  instance_->Resize(size.width, size.height);
  SendClockReading(*instance_, lastReading_, unit_.load());
  instance_->Process(framebuffer, std::span<const FFGLTexture>(records_.data(), count));
  std::optional<float> cpuMs;
  int64_t end = 0;
  if (capture_) {
    end = vorn::ProgramClock::NowNs();
    cpuMs = static_cast<float>(static_cast<double>(end - start) * 1e-6);
    gpuTimer_.End();
  }
  lastCheck_ = CheckGLState(HostGLObjects{framebuffer, std::span<const uint32_t>(textures, count)});
  // Found by the call path rather than in the state: a change of context in any call since the last frame,
  // and the X errors raised inside any call.
  if (instance_->TakeContextChanged()) lastCheck_.violations.emplace_back(kContextChangedMessage);
  for (const PluginXError& error : TakePluginXErrors()) lastCheck_.violations.push_back(PluginXErrorMessage(error));
  diagnostics_.EndFrame(lastCheck_, cpuMs, end);
  // After the check, so a query the driver rejects is never read as the plugin's error.
  if (capture_) gpuTimer_.Collect(frame, diagnostics_, end);
}

}  // namespace kavrin
