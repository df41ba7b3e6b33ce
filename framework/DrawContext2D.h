// Immediate-mode 2D drawing inside a pass's Render: textured rectangles ("VORN_DRAW_IMAGE") and UTF-8
// text over a font's glyph atlas ("VORN_DRAW_TEXT"), under a small matrix state.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/managers/EngineHandles.h"
#include "framework/Matrix4.h"
#include "framework/TextLayout.h"
#include "framework/font/FontSource.h"
#include "graph/RenderPassRenderer.h"
#include "vulkan/RenderState.h"

namespace vorn {

class FontRegistry;
struct FontEntry;

// Selects the matrix both draw calls use; any other value means the identity (normalised device coordinates).
enum class MatrixMode : int32_t { ModelViewProjection = 0, ViewProjection = 1, Projection = 2, Identity = 3 };

// Blending of DrawImage; values above 5 draw without blending.
enum ImageBlendMode : uint8_t {
  BlendOff = 0,
  BlendAlpha = 1,
  BlendPremultiplied = 2,
  BlendAdditiveAlpha = 3,
  BlendAdditive = 4,
  BlendMultiply = 5,
};

// The fixed-function state of DrawImage for one blend mode.
RenderState ImageRenderState(uint8_t blendMode);
// The fixed-function state of DrawText.
RenderState TextRenderState();
// Font size of the default text font.
constexpr int32_t kDefaultFontSize = 11;

// Lives for one Render call, on the render thread. Both draw calls must be made inside the pass's render
// pass (inside Render); anywhere else stops the program.
class DrawContext2D {
 public:
  explicit DrawContext2D(RenderPassRenderer& renderer);
  DrawContext2D(const DrawContext2D&) = delete;
  DrawContext2D& operator=(const DrawContext2D&) = delete;

  // Each stores its matrix and recomputes modelViewProjection and viewProjection.
  void SetModel(const Matrix4& matrix);
  void SetView(const Matrix4& matrix);
  void SetProjection(const Matrix4& matrix);
  const Matrix4& Model() const { return model_; }
  const Matrix4& View() const { return view_; }
  const Matrix4& Projection() const { return projection_; }
  // The matrix the matrix mode selects.
  const Matrix4& CurrentMatrix() const;

  // The unit square's corner c (also its texture coordinate) lands at the current matrix applied to
  // (c.x × width + x, c.y × height + y). Draws nothing when the program, pipeline or image cannot be had
  // (the renderer has logged why).
  void DrawImage(const ImageHandle& image, float x, float y, float width, float height);
  // Lays out and draws UTF-8 text with its anchor at (x, y) in the current matrix's space. Returns the
  // height of the ink in that space; 0 when no mesh could be made (no registry, no font, no memory) or
  // the text has no characters. An anchor above 11 stops the program.
  float DrawText(std::string_view text, float x, float y, TextAnchor anchor, TextAlign align);

  // Plain state the caller sets directly; all persist between draw calls.
  MatrixMode matrixMode = MatrixMode::Identity;
  std::array<float, 4> colour{1.0f, 1.0f, 1.0f, 1.0f};
  uint8_t imageBlendMode = BlendPremultiplied;
  FontHandle font;

 private:
  struct TextMesh;
  FontEntry* ChooseFont(FontRegistry& registry);
  bool BuildMesh(FontEntry& entry, std::string_view text, TextAlign align, TextMesh& mesh);
  void DrawMesh(const TextMesh& mesh, int32_t originX, int32_t originY);
  void Recompute();

  RenderPassRenderer& renderer_;
  RendererManagers managers_;
  Matrix4 model_;
  Matrix4 view_;
  Matrix4 projection_;
  Matrix4 modelViewProjection_;
  Matrix4 viewProjection_;
};

}  // namespace vorn
