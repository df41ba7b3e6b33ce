// What a pass records through inside its render pass: pipelines, uniforms, vertex buffers and the
// dynamic viewport and scissor. Lives for one Render call.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/managers/EngineHandles.h"
#include "engine/shaders/ShaderHandles.h"
#include "graph/FrameGraphImage.h"
#include "graph/UniformBinding.h"
#include "vulkan/RenderState.h"
#include "vulkan/VertexStream.h"

namespace vorn {

class BufferManager;
class ImageManager;
class PassCommandBuffer;
class PipelineManager;
class ShaderManager;
class ShaderProgram;
class SyncManager;
class TransferManager;
class TransientAllocator;
class VulkanDevice;
struct ResourceKeeper;

struct RendererManagers {
  SyncManager* sync = nullptr;
  ShaderManager* shaders = nullptr;
  PipelineManager* pipelines = nullptr;
  ImageManager* images = nullptr;
  BufferManager* buffers = nullptr;
  TransferManager* transfers = nullptr;
};

// A pass's inputs and the engine images behind them. A pass reads a handful: a list searched in order,
// whose storage the graph keeps from pass to pass.
using InputImageMap = std::vector<std::pair<FrameGraphImage, ImageHandle>>;

class RenderPassRenderer {
 public:
  RenderPassRenderer(const VulkanDevice& device, PassCommandBuffer& commandBuffer, const RendererManagers& managers,
                     TransientAllocator& allocator, const InputImageMap& inputs, ResourceKeeper& keeper, float uiScale);

  // False after an error line when the pipeline or the program cannot be had. Needs a current render pass.
  bool SetupPipeline(const ProgramHandle& program, const std::vector<VertexStream>& vertexLayout,
                     const RenderState& state);
  // False after an error line; nothing is bound then. Needs a successful SetupPipeline first.
  bool BindUniforms(const UniformSetDescription& description);
  bool BindVertexBuffers(uint32_t count, const VertexBufferBinding* bindings);
  // A single streaming buffer at binding 0.
  bool BindVertexBuffer(const VertexBufferBinding& binding);
  void SetScissor(int32_t x, int32_t y, int32_t width, int32_t height);
  // Empty when the image is not one of the pass's inputs.
  ImageHandle GetInputImage(FrameGraphImage image) const;

  PassCommandBuffer& CommandBuffer() { return commandBuffer_; }
  // Push constants against the current pipeline's layout, all stages, offset 0. The program's ranges
  // must cover the bytes pushed.
  void PushConstants(const void* data, uint32_t size);
  float UIScale() const { return uiScale_; }
  // For drawing helpers built over the renderer (2D drawing): what the pass records with.
  const VulkanDevice& Device() const { return device_; }
  const RendererManagers& Managers() const { return managers_; }
  TransientAllocator& Allocator() { return allocator_; }
  // The render area as x0, y0, x1, y1 in pixels.
  const int32_t* Viewport() const { return viewport_; }

 private:
  const VulkanDevice& device_;
  PassCommandBuffer& commandBuffer_;
  RendererManagers managers_;
  TransientAllocator& allocator_;
  const InputImageMap& inputs_;
  ResourceKeeper& keeper_;
  float uiScale_;
  int32_t viewport_[4];
  int32_t scissor_[4] = {0, 0, 0, 0};
  bool scissorSet_ = false;
  ShaderProgram* program_ = nullptr;
};

}  // namespace vorn
