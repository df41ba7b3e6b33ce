// The plugin pass: input registration, the per-frame FFGL calls and the state check.
#include "app/RenderPassFFGL.h"

#include <algorithm>
#include <optional>
#include <span>

#include "app/PluginInstance.h"
#include "graph/FrameGraph.h"

namespace kavrin {

RenderPassFFGL::~RenderPassFFGL() = default;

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
  instance_->Resize(size.width, size.height);
  const size_t count = std::min<size_t>(textureCount, records_.size());
  for (size_t k = 0; k < count; ++k) records_[k].handle = textures[k];
  instance_->Process(framebuffer, std::span<const FFGLTexture>(records_.data(), count));
  lastCheck_ = CheckGLState();
}

}  // namespace kavrin
