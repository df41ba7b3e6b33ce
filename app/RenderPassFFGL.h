// The plugin's pass: runs the current FFGL instance once per frame on the shared framebuffer, with the
// two input images as its textures, and checks the OpenGL state it leaves behind.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/FFGLRecords.h"
#include "app/GLStateGuard.h"
#include "engine/managers/EngineHandles.h"
#include "vkgl/RenderPassOpenGL.h"

namespace kavrin {

class PluginInstance;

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
  // Not owned; may be null. Takes effect at the next RenderGL.
  void SetInstance(PluginInstance* instance) { instance_ = instance; }
  // The state check after the latest plugin frame.
  const GLCheckReport& LastCheck() const { return lastCheck_; }

  // Registers both inputs as external inputs of the graph, then adds the pass.
  bool AddToFrameGraph(vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard) override;
  std::vector<vorn::FrameGraphImage> GetInputs() override { return inputs_; }
  vorn::OpenGLOutputSize GetOutputSize() override { return {outputWidth_, outputHeight_}; }
  // Codes 23 and 17, then the state check into LastCheck. Without an instance it does nothing.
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
  PluginInstance* instance_ = nullptr;
  GLCheckReport lastCheck_;
};

}  // namespace kavrin
