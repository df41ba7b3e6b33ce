// The overlay's pass: declared over the first output without a clear, drawn with DrawContext2D.
#include "framework/EngineStatsOverlay.h"

#include <cmath>
#include <optional>
#include <string>

#include "framework/engine/GraphicsEngine.h"
#include "framework/DrawContext2D.h"
#include "framework/font/EmbeddedFont.h"
#include "framework/font/FontRegistry.h"
#include "framework/font/FontRegistrySlot.h"
#include "graph/FrameBlackboard.h"
#include "graph/OutputSetup.h"
#include "graph/PassBuilder.h"
#include "output/GfxOutputDisplay.h"
#include "output/GfxOutputManager.h"
#include "platform/Log.h"

namespace vorn {

void EngineStatsOverlay::Setup(PassBuilder& builder, FrameBlackboard& blackboard) {
  const std::optional<OutputSetup> setup = blackboard.Get<OutputSetup>();
  // Stops the program when the blackboard has no OutputSetup or it has no entries, so entries[0]
  // is only read when it exists.
  VORN_EXPECTS(setup && setup->count > 0, "EngineStatsOverlay added to a frame without outputs.");
  builder.AddOutput(setup->entries[0].image, std::nullopt, vk::PipelineStageFlagBits::eColorAttachmentOutput);
}

int32_t EngineStatsOverlay::FontSizeFor(float uiScale) {
  // Outputs without windows report 0; the default size keeps their text readable.
  const float scale = uiScale > 0.0f ? uiScale : 1.0f;
  // Truncates toward zero: a scale of 1.5 gives 16.5, so 16; a scale of 0 gives 11.
  return static_cast<int32_t>(std::trunc(scale * static_cast<float>(kDefaultFontSize)));
}

// Returns 1 when there are no outputs or the visit fails; otherwise the first listed output's
// scale.
float EngineStatsOverlay::FirstOutputScale() const {
  GfxOutputManager& outputs = engine_.Outputs();
  const std::vector<GfxOutputHandle> handles = outputs.ListOutputs();
  if (handles.empty()) return 1.0f;
  GetGfxOutputUIScale scale;
  // The cast selects the const visitor overload of VisitOutput.
  if (!outputs.VisitOutput(handles.front(), static_cast<GfxConstOutputManagerVisitor&>(scale))) return 1.0f;
  return scale.Scale();
}

void EngineStatsOverlay::Render(RenderPassRenderer& renderer, FrameBlackboard& blackboard) {
  (void)blackboard;
  std::string frameText;
  std::string deviceText;
  std::string memoryTypeText;
  engine_.Statistics(&frameText, &deviceText, &memoryTypeText);

  DrawContext2D context(renderer);
  // Without a registry the font stays unset, and each DrawText below returns 0 for the same
  // reason, so nothing is drawn.
  if (FontRegistry* registry = FontRegistryForDevice(&renderer.Device())) {
    const std::span<const uint8_t> bytes = EmbeddedDefaultFont();
    context.font =
        registry->LoadFont(FontSource::FromMemory(bytes.data(), bytes.size()), FontSizeFor(FirstOutputScale()));
  }
  // The context starts in Identity matrix mode, so these positions are device units, 0.95 in from
  // the edges.
  context.DrawText(frameText, -0.95f, -0.95f, TextAnchor::TopLeft, TextAlign::Left);
  context.DrawText(deviceText, 0.0f, 0.95f, TextAnchor::BottomCentre, TextAlign::Centre);
  context.DrawText(memoryTypeText, 0.95f, -0.95f, TextAnchor::TopRight, TextAlign::Right);
}

}  // namespace vorn
