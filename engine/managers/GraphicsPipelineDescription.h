// What a graphics pipeline is made from: render pass layout, program, vertex layout and fixed-function
// state. The pipeline manager keys its pipelines by it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/shaders/ShaderHandles.h"
#include "vulkan/RenderPassDescription.h"
#include "vulkan/RenderState.h"
#include "vulkan/VertexStream.h"

namespace vorn {

// A description's parts, borrowed: looked up without copying them, as every draw looks one up.
struct GraphicsPipelineKey {
  const RenderPassDescription& renderPass;
  const ProgramHandle& program;
  const std::vector<VertexStream>& vertexLayout;
  const RenderState& state;

  uint64_t Hash() const;
};

struct GraphicsPipelineDescription {
  RenderPassDescription renderPass;
  ProgramHandle program;
  std::vector<VertexStream> vertexLayout;
  RenderState state;

  // Every field takes part, strides and attribute sizes included: they are baked into the pipeline, so
  // descriptions differing only there must not share one. Floats compare as numbers.
  bool operator==(const GraphicsPipelineDescription& other) const;
  bool Matches(const GraphicsPipelineKey& key) const;
  GraphicsPipelineKey Key() const { return {renderPass, program, vertexLayout, state}; }
  // Consistent with ==: equal descriptions hash alike (0.0 and -0.0 included).
  uint64_t Hash() const;
  static uint64_t HashRenderPass(const RenderPassDescription& description);
};

}  // namespace vorn
