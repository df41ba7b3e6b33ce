// The statistics overlay: a pass over the frame's first output that writes the engine's frame, device
// and memory-type texts into three corners, keeping what earlier passes drew.
#pragma once

#include "graph/RenderPass.h"

namespace vorn {

class GraphicsEngine;

// Add it only to frames whose OutputSetup has an entry. Render thread.
class EngineStatsOverlay : public RenderPass {
 public:
  explicit EngineStatsOverlay(GraphicsEngine& engine) : engine_(engine) {}

  void Setup(PassBuilder& builder, FrameBlackboard& blackboard) override;
  void Render(RenderPassRenderer& renderer, FrameBlackboard& blackboard) override;

  // The overlay's font size for a UI scale; an output without a scale of its own (0) counts as 1.
  static int32_t FontSizeFor(float uiScale);

 private:
  float FirstOutputScale() const;

  GraphicsEngine& engine_;
};

}  // namespace vorn
