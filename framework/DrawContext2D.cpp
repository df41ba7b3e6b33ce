// 2D drawing: the image quad, and text meshes written straight into the frame's streamed memory, or
// uploaded through a staging buffer when a text is too long for one streamed allocation.
#include "framework/DrawContext2D.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/managers/BufferManager.h"
#include "engine/managers/StagingRegion.h"
#include "engine/managers/TransferManager.h"
#include "engine/managers/TransientAllocator.h"
#include "engine/shaders/ShaderManager.h"
#include "framework/font/EmbeddedFont.h"
#include "framework/font/FontRegistry.h"
#include "framework/font/FontRegistrySlot.h"
#include "framework/font/engine/EngineAtlasPageSink.h"
#include "graph/PassCommandBuffer.h"
#include "platform/Log.h"
#include "vulkan/VertexStream.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

namespace {

// Bytes of one character's six vertices: the streamed allocation is this times the text's length.
constexpr uint64_t kBytesPerCharacter = 6 * sizeof(TextVertex);

// Shared by DrawImage and the text atlas, and clamps in all three addressing fields, so sampling
// at a quad's edge never wraps to the opposite side of the image.
const SamplerConfig kAtlasSampler{SamplerConfig::Linear,      SamplerConfig::Linear,      SamplerConfig::Nearest,
                                  SamplerConfig::ClampToEdge, SamplerConfig::ClampToEdge, SamplerConfig::ClampToEdge};

// Holds the state that images and text share; each caller fills in culling and blending itself.
// Because the depth test is off, 2D draws are never hidden by depth.
RenderState BaseState() {
  RenderState state;
  state.topology = 3;
  state.polygonMode = 0;
  state.lineWidth = 1.0f;
  state.depthBiasEnable = 0;
  state.colourBlendOp = 0;
  state.alphaBlendOp = 0;
  state.writeRed = state.writeGreen = state.writeBlue = state.writeAlpha = 1;
  state.depthTestEnable = 0;
  state.depthWriteEnable = 1;
  state.depthCompare = 2;
  state.stencilTestEnable = 0;
  state.stencilCompare = 7;
  return state;
}

// Stops the program when the command buffer has no current render pass; the operation name only
// labels the message.
void RequireRenderPass(RenderPassRenderer& renderer, const char* operation) {
  VORN_EXPECTS(renderer.CommandBuffer().CurrentRenderPass() != nullptr, operation << " called outside a render pass.");
}

// Length of the x, y, z part of the inverse's second column: how long one unit of y in device space is
// in the matrix's own space. 0 when the matrix cannot be inverted.
float InverseYScale(const Matrix4& matrix) {
  Matrix4 inverse;
  if (!matrix.Inverse(inverse)) return 0.0f;
  // Elements 4, 5 and 6 form the inverse's second column. For a matrix that scales y by 2/600, the
  // inverse scales y by 300, so the result is 300.
  return std::sqrt(inverse[4] * inverse[4] + inverse[5] * inverse[5] + inverse[6] * inverse[6]);
}

}  // namespace

// blendMode indexes kFactors directly. Row 0 is never read, because BlendOff turns blending off
// before the lookup.
RenderState ImageRenderState(uint8_t blendMode) {
  RenderState state = BaseState();
  state.cullMode = 0;
  // Source and destination factor codes, the same for colour and alpha.
  static const uint8_t kFactors[6][2] = {{0, 0}, {2, 5}, {1, 5}, {2, 1}, {1, 1}, {0, 6}};
  // Values above BlendMultiply (5) would index past the six rows, so they draw unblended. For
  // example, BlendAlpha (1) takes the factors {2, 5}.
  if (blendMode == BlendOff || blendMode > BlendMultiply) {
    state.blendEnable = 0;
  } else {
    state.blendEnable = 1;
    state.srcColourFactor = state.srcAlphaFactor = kFactors[blendMode][0];
    state.dstColourFactor = state.dstAlphaFactor = kFactors[blendMode][1];
  }
  return state;
}

RenderState TextRenderState() {
  RenderState state = BaseState();
  // Text culls where images do not, and blends with the fixed factors 1 and 5, the same row that
  // BlendPremultiplied selects.
  state.cullMode = 2;
  state.blendEnable = 1;
  state.srcColourFactor = state.srcAlphaFactor = 1;
  state.dstColourFactor = state.dstAlphaFactor = 5;
  return state;
}

// Exactly one of hardwareVertices and streamedVertices carries the vertices. DrawMesh chooses
// between them by testing hardwareVertices.
struct DrawContext2D::TextMesh {
  ImageHandle atlasImage;
  FontMetrics metrics;
  TextBounds bounds;
  uint64_t vertexCount = 0;
  VertexHandle hardwareVertices;
  StreamAllocation streamedVertices;
};

DrawContext2D::DrawContext2D(RenderPassRenderer& renderer) : renderer_(renderer), managers_(renderer.Managers()) {}

// Both products are cached in projection · view · model order, and every setter calls this, so
// CurrentMatrix never returns a stale product.
void DrawContext2D::Recompute() {
  modelViewProjection_ = projection_ * view_ * model_;
  viewProjection_ = projection_ * view_;
}

void DrawContext2D::SetModel(const Matrix4& matrix) {
  model_ = matrix;
  Recompute();
}

void DrawContext2D::SetView(const Matrix4& matrix) {
  view_ = matrix;
  Recompute();
}

void DrawContext2D::SetProjection(const Matrix4& matrix) {
  projection_ = matrix;
  Recompute();
}

const Matrix4& DrawContext2D::CurrentMatrix() const {
  static const Matrix4 kIdentity;
  // The default case covers Identity and any other value cast into MatrixMode.
  switch (matrixMode) {
    case MatrixMode::ModelViewProjection: return modelViewProjection_;
    case MatrixMode::ViewProjection: return viewProjection_;
    case MatrixMode::Projection: return projection_;
    default: return kIdentity;
  }
}

void DrawContext2D::DrawImage(const ImageHandle& image, float x, float y, float width, float height) {
  RequireRenderPass(renderer_, "DrawContext2D::DrawImage");
  // The program's validity is not checked here; a failed SetupPipeline or BindUniforms returns
  // without drawing.
  const ProgramHandle program = managers_.shaders->GetProgram("VORN_DRAW_IMAGE");
  UniformSetDescription uniforms;
  UniformBinding& binding = uniforms.sets[0][0];
  binding.kind = UniformBinding::Image;
  binding.image = image;
  binding.sampler = kAtlasSampler;
  // The vertex shader makes the six corners itself: no vertex streams.
  if (!renderer_.SetupPipeline(program, {}, ImageRenderState(imageBlendMode))) return;
  if (!renderer_.BindUniforms(uniforms)) return;
  struct {
    Matrix4 transform;
    float scalePosition[4];
  } constants{CurrentMatrix(), {width, height, x, y}};
  static_assert(sizeof(constants) == 80, "the image program's push constants");
  renderer_.PushConstants(&constants, sizeof(constants));
  // Six vertices, one instance: the two triangles of the quad.
  renderer_.CommandBuffer().Handle().draw(6, 1, 0, 0);
}

FontEntry* DrawContext2D::ChooseFont(FontRegistry& registry) {
  // A valid handle whose size is 0 counts as unset. The fallback loads the embedded font at
  // kDefaultFontSize and gives null when that load fails.
  if (font.IsValid() && font.extra.size != 0) return registry.FindFont(font);
  const std::span<const uint8_t> bytes = EmbeddedDefaultFont();
  const FontHandle fallback = registry.LoadFont(FontSource::FromMemory(bytes.data(), bytes.size()), kDefaultFontSize);
  return fallback.IsValid() ? registry.FindFont(fallback) : nullptr;
}

bool DrawContext2D::BuildMesh(FontEntry& entry, std::string_view text, TextAlign align, TextMesh& mesh) {
  GlyphAtlas& atlas = *entry.atlas;
  const std::vector<uint32_t> codePoints = DecodeUtf8(text);
  // Text that decodes to no code points (empty text, for instance) gives no mesh, and DrawText
  // then returns 0.
  if (codePoints.empty()) return false;
  // Every glyph is ensured before layout, so the rebuild below includes any glyph this text adds.
  for (const uint32_t codePoint : codePoints) atlas.EnsureGlyph(codePoint);
  // An invalid allocation is not an error here; it sends the layout to the staging path further
  // down.
  const StreamAllocation streamed = renderer_.Allocator().AllocateStream(kBytesPerCharacter * TextByteLength(text));

  // A dirty atlas is rebuilt before PageImage is read, so the bound page holds the newly added
  // glyphs.
  if (atlas.Image().IsDirty()) {
    atlas.Image().ClearDirty();
    atlas.RebuildAtlas();
  }
  mesh.atlasImage = EngineAtlasPageSink::PageImage(atlas);
  mesh.metrics = entry.font->GetMetrics();
  mesh.bounds = TextBounds{};
  // Six vertices per code point: "Hi" gives 12.
  mesh.vertexCount = 6 * codePoints.size();

  if (streamed.IsValid()) {
    mesh.streamedVertices = streamed;
    // LayoutText writes straight into the frame's host-visible stream and fills bounds, which
    // DrawText uses for anchoring.
    LayoutText(*entry.font, atlas, codePoints, align, static_cast<TextVertex*>(streamed.host), mesh.bounds);
    return true;
  }
  // Too long for one streamed allocation: upload through staging memory and wait for it.
  StagingHandle staging = managers_.buffers->AcquireStaging(sizeof(TextVertex) * mesh.vertexCount);
  // A staging buffer that is empty or not mapped cannot receive the layout, so no mesh is made.
  if (!staging.IsValid() || staging.extra.size == 0 || staging.extra.mapped == nullptr) return false;
  LayoutText(*entry.font, atlas, codePoints, align, static_cast<TextVertex*>(staging.extra.mapped), mesh.bounds);
  const TransferHandle<VertexHandle> transfer = managers_.transfers->StartVertexTransfer(StagingRegion{staging, 0});
  // Finishing waits for the transfer; the mesh exists only if the resulting vertex buffer is
  // valid.
  mesh.hardwareVertices = managers_.transfers->FinishVertexTransfer(transfer);
  return mesh.hardwareVertices.IsValid();
}

void DrawContext2D::DrawMesh(const TextMesh& mesh, int32_t originX, int32_t originY) {
  const ProgramHandle program = managers_.shaders->GetProgram("VORN_DRAW_TEXT");
  if (!program.IsValid()) return;
  VertexStream stream;
  stream.perInstance = false;
  stream.vertexSize = sizeof(TextVertex);
  // Integer pixel positions go to location 0 and a float pair to location 2; this must match
  // TextVertex and the text program.
  stream.attributes = {{0, VertexAttributeType::Int32x2, 8}, {2, VertexAttributeType::Float32x2, 8}};
  if (!renderer_.SetupPipeline(program, {stream}, TextRenderState())) return;
  UniformSetDescription uniforms;
  UniformBinding& binding = uniforms.sets[0][0];
  binding.kind = UniformBinding::Image;
  binding.image = mesh.atlasImage;
  binding.sampler = kAtlasSampler;
  if (!renderer_.BindUniforms(uniforms)) return;

  const int32_t* viewport = renderer_.Viewport();
  // The viewport is read as x0, y0, x1, y1, so the size is the difference of the corners.
  const float width = static_cast<float>(viewport[2] - viewport[0]);
  const float height = static_cast<float>(viewport[3] - viewport[1]);
  // Pixels (translated to the origin) to device coordinates.
  const Matrix4 toDevice =
      Matrix4::Translation(-1.0f, -1.0f, 0.0f) * Matrix4::Scale(2.0f / width, 2.0f / height, 0.01f);
  // The origin translation comes first, then scaling by 2/size and the shift by −1. On an
  // 800-pixel-wide viewport, origin 400 plus a vertex at 0 lands at device x 0, the centre.
  struct {
    Matrix4 wvp;
    std::array<float, 4> colour;
  } constants{toDevice * Matrix4::Translation(static_cast<float>(originX), static_cast<float>(originY), 0.0f), colour};
  static_assert(sizeof(constants) == 80, "the text program's push constants");
  renderer_.PushConstants(&constants, sizeof(constants));

  VertexBufferBinding vertices;
  // A valid hardware buffer means BuildMesh took the staging path; otherwise the streamed
  // allocation is bound at its offset.
  if (mesh.hardwareVertices.IsValid()) {
    vertices.kind = VertexBufferBinding::Hardware;
    vertices.vertex = mesh.hardwareVertices;
    if (!renderer_.BindVertexBuffers(1, &vertices)) return;
  } else {
    vertices.kind = VertexBufferBinding::Streaming;
    vertices.stream = mesh.streamedVertices.buffer;
    vertices.streamOffset = mesh.streamedVertices.offset;
    if (!renderer_.BindVertexBuffer(vertices)) return;
  }
  renderer_.CommandBuffer().Handle().draw(static_cast<uint32_t>(mesh.vertexCount), 1, 0, 0);
}

float DrawContext2D::DrawText(std::string_view text, float x, float y, TextAnchor anchor, TextAlign align) {
  RequireRenderPass(renderer_, "DrawContext2D::DrawText");
  const uint32_t anchorValue = static_cast<uint32_t>(anchor);
  // Anchors 0 to 11 form a grid: value % 3 picks the column and value / 3 picks one of four rows.
  VORN_EXPECTS(anchorValue <= 11, "DrawContext2D::DrawText called with text anchor " << anchorValue << ".");
  FontRegistry* registry = FontRegistryForDevice(&renderer_.Device());
  // No registry for this device means no font can be had, so nothing is drawn.
  if (registry == nullptr) return 0.0f;
  FontEntry* entry = ChooseFont(*registry);
  if (entry == nullptr || !entry->font || !entry->atlas) return 0.0f;
  TextMesh mesh;
  if (!BuildMesh(*entry, text, align, mesh)) return 0.0f;

  const Matrix4& m = CurrentMatrix();
  const int32_t* viewport = renderer_.Viewport();
  const float width = static_cast<float>(viewport[2] - viewport[0]);
  const float height = static_cast<float>(viewport[3] - viewport[1]);
  // Only the x and y rows' linear and translation terms of the current matrix are used, then
  // device space maps to pixels. With the identity matrix, x = −0.95 and width 800 give (−0.475 +
  // 0.5) × 800 = 20.
  const int32_t px = static_cast<int32_t>(((m[0] * x + m[4] * y + m[12]) * 0.5f + 0.5f) * width);
  const int32_t py = static_cast<int32_t>(((m[1] * x + m[5] * y + m[13]) * 0.5f + 0.5f) * height);

  const TextBounds& b = mesh.bounds;
  int32_t tx = 0;
  int32_t ty = 0;
  // Column 1 centres the ink: minX 2 and maxX 52 give round(25 + 2) = 27, so tx is −27. Column 2
  // shifts by maxX, and column 0 leaves the origin untouched.
  switch (anchorValue % 3) {
    case 1:
      tx = -static_cast<int32_t>(std::roundf(static_cast<float>(b.maxX - b.minX) * 0.5f + static_cast<float>(b.minX)));
      break;
    case 2: tx = -b.maxX; break;
    default: break;
  }
  // Row 0 leaves y alone, row 1 centres the ink, row 2 shifts by the font's ascender and row 3 by
  // the ink's maxY.
  switch (anchorValue / 3) {
    case 1:
      ty = -static_cast<int32_t>(std::roundf(static_cast<float>(b.maxY - b.minY) * 0.5f + static_cast<float>(b.minY)));
      break;
    case 2: ty = -mesh.metrics.ascender; break;
    case 3: ty = -b.maxY; break;
    default: break;
  }
  DrawMesh(mesh, px + tx, py + ty);
  // The ink's pixel height becomes device units, 2 per viewport height, and is then scaled into
  // the current matrix's space. 30 pixels on a 600-pixel viewport give 0.1, which stays 0.1 under
  // the identity matrix.
  const float inkHeight = static_cast<float>(b.maxY - b.minY) / height * 2.0f;
  return inkHeight * InverseYScale(m);
}

}  // namespace vorn
