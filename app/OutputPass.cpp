// The output pass: the letterbox rectangle, and the two layers: the plugin image over its checkerboard,
// and the interface where it drew.
#include "app/OutputPass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "engine/shaders/ShaderManager.h"
#include "framework/DrawContext2D.h"
#include "framework/engine/GraphicsEngine.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/OutputSetup.h"
#include "graph/PassBuilder.h"
#include "graph/PassCommandBuffer.h"
#include "graph/RenderPassRenderer.h"
#include "platform/Log.h"
#include "vulkan/VulkanHpp.h"

namespace kavrin {

namespace {

// Both layers draw one quad over the viewport: the plugin's rectangle, or the part of the interface drawn.
const char* const kLayerVertexSource = R"glsl(#version 450
#extension GL_ARB_separate_shader_objects : enable

layout( std430, push_constant ) uniform PushConstants
{
	vec4 uvRect;	// the image's part shown, rows top to bottom: u0, v0, u1, v1
	vec2 origin;	// the viewport's top-left corner in target pixels
	float squaresPerPixel;
	float bottomUp;	// 1 for an image OpenGL drew, whose rows run bottom to top

} constants;

vec2 corners[6] = vec2[]
(
	vec2( 0.0, 0.0 ),
	vec2( 1.0, 0.0 ),
	vec2( 0.0, 1.0 ),

	vec2( 0.0, 1.0 ),
	vec2( 1.0, 0.0 ),
	vec2( 1.0, 1.0 )
);

layout( location = 0 ) out vec2 vUV1;

void main()
{
	vec2 corner = corners[ gl_VertexIndex ];
	gl_Position = vec4( corner * 2.0 - 1.0, 0.0, 1.0 );
	vUV1 = mix( constants.uvRect.xy, constants.uvRect.zw, corner );
	if ( constants.bottomUp > 0.5 )
		vUV1.y = 1.0 - vUV1.y;
}
)glsl";

// The plugin image over the checkerboard, blended premultiplied, in one layer: squares of 8 s pixels from
// the rectangle's corner, dark first.
const char* const kPluginFragmentSource = R"glsl(#version 450
#extension GL_ARB_separate_shader_objects : enable

layout( std430, push_constant ) uniform PushConstants
{
	vec4 uvRect;
	vec2 origin;
	float squaresPerPixel;
	float bottomUp;

} constants;

layout( set = 0, binding = 0 ) uniform sampler2D pluginSampler;

layout( location = 0 ) in vec2 vUV1;

layout( location = 0 ) out vec4 outColor;

void main()
{
	vec4 plugin = texture( pluginSampler, vUV1 );
	ivec2 square = ivec2( floor( ( gl_FragCoord.xy - constants.origin ) * constants.squaresPerPixel ) );
	float checker = ( ( square.x + square.y ) & 1 ) != 0 ? 56.0 / 255.0 : 0.0;
	outColor = vec4( plugin.rgb + vec3( checker ) * ( 1.0 - plugin.a ), 1.0 );
}
)glsl";

// No checkerboard and no push constants here. The interface's texels go out as they are, and the
// pipeline's premultiplied blend puts them over the plugin layer.
const char* const kInterfaceFragmentSource = R"glsl(#version 450
#extension GL_ARB_separate_shader_objects : enable

layout( set = 0, binding = 0 ) uniform sampler2D interfaceSampler;

layout( location = 0 ) in vec2 vUV1;

layout( location = 0 ) out vec4 outColor;

void main()
{
	outColor = texture( interfaceSampler, vUV1 );
}
)glsl";

// Mirrors the std430 push-constant block of the layer shaders field by field: vec4 uvRect, vec2
// origin, then two floats, 32 bytes in all. The default uvRect shows the whole image;
// squaresPerPixel and bottomUp stay zero until set.
struct LayerConstants {
  float uvRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  float origin[2] = {0.0f, 0.0f};
  float squaresPerPixel = 0.0f;
  float bottomUp = 0.0f;
};
// A field added here must be added to the GLSL blocks in the same order, or the shaders read the
// wrong bytes.
static_assert(sizeof(LayerConstants) == 32, "the layer programs' push constants");

// Each layer covers its rectangle once: nothing culled; the plugin layer blends in its shader.
vorn::RenderState LayerState(bool blend) {
  // The plugin layer passes false because its shader already mixes in the checkerboard and writes
  // alpha 1. The interface passes true so it blends premultiplied over that layer.
  vorn::RenderState state = vorn::ImageRenderState(blend ? vorn::BlendPremultiplied : vorn::BlendOff);
  state.cullMode = 0;
  return state;
}

// As images are drawn everywhere else: filtered when the rectangle is not the image's own size. At its own
// size every pixel samples a texel's centre, where the filter gives that texel: nearest is the same picture
// for less work.
const vorn::SamplerConfig kLayerSampler{vorn::SamplerConfig::Linear,      vorn::SamplerConfig::Linear,
                                        vorn::SamplerConfig::Nearest,     vorn::SamplerConfig::ClampToEdge,
                                        vorn::SamplerConfig::ClampToEdge, vorn::SamplerConfig::ClampToEdge};
// DrawLayer chooses this sampler when ownSize is true.
const vorn::SamplerConfig kOwnSizeSampler{vorn::SamplerConfig::Nearest,     vorn::SamplerConfig::Nearest,
                                          vorn::SamplerConfig::Nearest,     vorn::SamplerConfig::ClampToEdge,
                                          vorn::SamplerConfig::ClampToEdge, vorn::SamplerConfig::ClampToEdge};

void DrawLayer(vorn::RenderPassRenderer& renderer, const vorn::ProgramHandle& program, const vorn::ImageHandle& image,
               bool blend, bool ownSize, const PluginRect& rect, const LayerConstants& constants) {
  // If the pipeline or the bindings cannot be set up, the layer is skipped without a line and the
  // frame goes on without it.
  if (!renderer.SetupPipeline(program, {}, LayerState(blend))) return;
  vorn::UniformSetDescription uniforms;
  uniforms.sets[0][0].kind = vorn::UniformBinding::Image;
  uniforms.sets[0][0].image = image;
  uniforms.sets[0][0].sampler = ownSize ? kOwnSizeSampler : kLayerSampler;
  if (!renderer.BindUniforms(uniforms)) return;
  // The viewport maps the quad's clip-space square onto rect, and the scissor clips to the same
  // rectangle, so the six vertices cover exactly rect.
  renderer.CommandBuffer().SetViewport(rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0);
  renderer.SetScissor(rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0);
  renderer.PushConstants(&constants, sizeof(constants));
  // Six vertices and no vertex buffer: the vertex shader picks the corners of its two triangles by
  // gl_VertexIndex.
  renderer.CommandBuffer().Handle().draw(6, 1, 0, 0);
}

// A rectangle of zero width and height at the target's right edge. x is clamped to INT32_MAX so
// the conversion cannot wrap.
PluginRect EmptyRect(uint32_t W) {
  const int32_t right = static_cast<int32_t>(std::min<uint32_t>(W, INT32_MAX));
  return {right, 0, right, 0};
}

}  // namespace

uint32_t PanelStripPixels(float s) {
  // NaN, zero and negative scales fail s > 0 and give no strip.
  if (!(s > 0.0f)) return 0;
  // Example: s = 1.25 gives floor(450.0) = 450 pixels. A scale so large that the product reaches
  // UINT32_MAX is held there.
  const float pixels = std::floor(s * 360.0f);
  return pixels >= static_cast<float>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(pixels);
}

// Fits the w x h image into the area right of the panel strip. It is scaled by f = min(fx, fy, 1),
// so it shrinks but never grows, and centred in the spare room. Example: W 1920, H 1080 and s 1
// give m 360 and an area of 1560 x 1080; a 4000 x 2000 image has fx 0.39, fy 0.54 and f 0.39, so
// it becomes 1560 x 780 with y running from 150 to 930.
PluginRect ComputePluginRect(uint32_t W, uint32_t H, float s, uint32_t w, uint32_t h) {
  const uint32_t m = PanelStripPixels(s);
  // Gives the empty rectangle when the strip takes the whole width, when any size is zero, or when
  // the target is too big for int32 coordinates.
  if (W <= m || H == 0 || w == 0 || h == 0 || W > INT32_MAX || H > INT32_MAX) return EmptyRect(W);
  const uint32_t areaWidth = W - m;
  const float fx = static_cast<float>(areaWidth) / static_cast<float>(w);
  const float fy = static_cast<float>(H) / static_cast<float>(h);
  const float f = std::min({fx, fy, 1.0f});
  // Kept in int64 so the arithmetic below cannot overflow before the final conversion.
  int64_t x0 = m, x1 = W, y0 = 0, y1 = H;
  // The spare room, clamped: rounding may put w * f a hair past the area when fx and fy nearly agree.
  auto spare = [](uint32_t room, uint32_t size, float factor) {
    const float e = std::floor(static_cast<float>(room) - static_cast<float>(size) * factor);
    return std::clamp<int64_t>(static_cast<int64_t>(e), 0, room);
  };
  // Only an axis with room to spare is centred: fx equal to f means the image already fills the
  // width.
  if (fx > f) {
    const int64_t e = spare(areaWidth, w, f);
    // An odd spare puts the extra pixel on the far side: e = 5 moves x0 in by 2 and x1 in by 3.
    x0 += e / 2;
    x1 -= e - e / 2;
  }
  if (fy > f) {
    const int64_t e = spare(H, h, f);
    y0 = e / 2;
    y1 -= e - e / 2;
  }
  // A factor so small that the image rounds away to nothing leaves nothing to draw.
  if (x1 <= x0 || y1 <= y0) return EmptyRect(W);
  return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
}

OutputPass::~OutputPass() = default;

// Both programs share the quad vertex source. If either fails, no pass is returned, so a returned
// pass always has both programs.
std::unique_ptr<OutputPass> CreateOutputPass(vorn::GraphicsEngine& engine) {
  VORN_INFO("Creating OutputPass");
  vorn::LogScope scope;
  std::unique_ptr<OutputPass> pass(new OutputPass());
  pass->pluginProgram_ = engine.Shaders().CreateProgram(kLayerVertexSource, kPluginFragmentSource);
  pass->interfaceProgram_ = engine.Shaders().CreateProgram(kLayerVertexSource, kInterfaceFragmentSource);
  if (!pass->pluginProgram_.IsValid() || !pass->interfaceProgram_.IsValid()) {
    VORN_ERROR("Cannot create OutputPass, failed loading shader.");
    return nullptr;
  }
  VORN_INFO("OutputPass creation succeeded.");
  return pass;
}

// Runs while the frame graph is built, before Render. The inputs are declared for fragment-shader
// reading so the graph puts them in the read-only layout, and their descriptions are kept for
// Render's sizes.
void OutputPass::Setup(vorn::PassBuilder& builder, vorn::FrameBlackboard& blackboard) {
  using Stage = vk::PipelineStageFlagBits;
  const vk::ImageLayout read = vk::ImageLayout::eShaderReadOnlyOptimal;
  // Reset every frame. An absent image, or one the graph has no description for, leaves width and
  // height at zero, and Render then draws nothing for that layer.
  interfaceDescription_ = {};
  if (!interface_.image.IsNull()) {
    builder.AddInput(interface_.image, Stage::eFragmentShader, read);
    if (const std::optional<vorn::ImageDescription> info = builder.Graph().GetImageInfo(interface_.image))
      interfaceDescription_ = *info;
  }
  pluginDescription_ = {};
  if (!plugin_.image.IsNull()) {
    builder.AddInput(plugin_.image, Stage::eFragmentShader, read);
    if (const std::optional<vorn::ImageDescription> info = builder.Graph().GetImageInfo(plugin_.image))
      pluginDescription_ = *info;
  }

  hasOutput_ = false;
  const std::optional<vorn::OutputSetup> setup = blackboard.Get<vorn::OutputSetup>();
  // Without an output on the blackboard, hasOutput_ stays false and Render returns at once.
  if (!setup || setup->count == 0) return;
  const vorn::OutputSetup::Entry& first = setup->entries[0];
  // The first output is cleared to transparent black, so the letterbox bars and any place no layer
  // covers stay black.
  builder.AddOutput(first.image, vk::ClearValue(vk::ClearColorValue(std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f})),
                    Stage::eColorAttachmentOutput);
  hasOutput_ = true;
  targetWidth_ = first.width;
  targetHeight_ = first.height;
}

void OutputPass::Render(vorn::RenderPassRenderer& renderer, vorn::FrameBlackboard& blackboard) {
  if (!hasOutput_) return;
  const uint32_t W = targetWidth_, H = targetHeight_;
  const float s = renderer.UIScale();
  // With no plugin image the description is zero-sized, so the rectangle is empty.
  const PluginRect rect = ComputePluginRect(W, H, s, pluginDescription_.width, pluginDescription_.Height());
  // An empty rectangle has no checkerboard and no plugin image (a zero-sized viewport is invalid).
  if (!rect.Empty() && !plugin_.image.IsNull()) {
    // One square per 8 s pixels of the rectangle itself, so the squares are square and the same size
    // whatever the image's shape.
    const float cell = 16.0f * (s > 0.0f ? s : 1.0f);
    LayerConstants constants;
    constants.origin[0] = static_cast<float>(rect.x0);
    constants.origin[1] = static_cast<float>(rect.y0);
    constants.squaresPerPixel = 2.0f / cell;
    constants.bottomUp = plugin_.bottomUp ? 1.0f : 0.0f;
    // When the rectangle is exactly the image's own size (f = 1 and no rounding), the nearest
    // sampler is used.
    const bool ownSize = static_cast<uint32_t>(rect.x1 - rect.x0) == pluginDescription_.width &&
                         static_cast<uint32_t>(rect.y1 - rect.y0) == pluginDescription_.Height();
    // Blending is off here: the plugin layer is opaque after its checkerboard mix.
    DrawLayer(renderer, pluginProgram_, renderer.GetInputImage(plugin_.image), false, ownSize, rect, constants);
  }
  const uint32_t imageWidth = interfaceDescription_.width, imageHeight = interfaceDescription_.Height();
  if (interface_.image.IsNull() || imageWidth == 0 || imageHeight == 0) return;
  // Without an InterfaceLayout on the blackboard, the image is taken to sit at the display's
  // origin, to be the display's size and to be drawn in full.
  InterfaceLayout layout;
  layout.displayWidth = imageWidth;
  layout.displayHeight = imageHeight;
  layout.drawn = {0, 0, static_cast<int32_t>(imageWidth), static_cast<int32_t>(imageHeight)};
  if (const std::optional<InterfaceLayout> said = blackboard.Get<InterfaceLayout>()) layout = *said;
  if (layout.displayWidth == 0 || layout.displayHeight == 0) return;
  // Only where the interface drew this frame, and where its image lies.
  const InterfaceDrawnArea drawn{std::max({layout.drawn.x0, layout.imageX, 0}),
                                 std::max({layout.drawn.y0, layout.imageY, 0}),
                                 std::min({layout.drawn.x1, layout.imageX + static_cast<int32_t>(imageWidth),
                                           static_cast<int32_t>(layout.displayWidth)}),
                                 std::min({layout.drawn.y1, layout.imageY + static_cast<int32_t>(imageHeight),
                                           static_cast<int32_t>(layout.displayHeight)})};
  // The intersection of the drawn area, the image's placement and the display is empty when the
  // interface drew nothing, for example an area whose x0 equals its x1.
  if (drawn.x1 <= drawn.x0 || drawn.y1 <= drawn.y0) return;
  // These convert display pixels to target pixels; both are 1 when the display and the target are
  // the same size.
  const float fx = static_cast<float>(W) / static_cast<float>(layout.displayWidth);
  const float fy = static_cast<float>(H) / static_cast<float>(layout.displayHeight);
  // Rounded outward so a partly covered target pixel is still drawn: with fx 1.5, drawn x 3 to 7
  // becomes 4 to 11 (4.5 floored, 10.5 ceiled).
  const PluginRect target{static_cast<int32_t>(std::floor(static_cast<float>(drawn.x0) * fx)),
                          static_cast<int32_t>(std::floor(static_cast<float>(drawn.y0) * fy)),
                          static_cast<int32_t>(std::ceil(static_cast<float>(drawn.x1) * fx)),
                          static_cast<int32_t>(std::ceil(static_cast<float>(drawn.y1) * fy))};
  if (target.Empty()) return;
  // The image's part under the target rectangle, so a rounded edge still samples where it lands.
  LayerConstants constants;
  // Each target edge goes back into display pixels and then into the image's normalised range, so
  // the widened edges sample the texels they lie over. For example, target x0 4 over fx 1.5 is
  // 2.667, which for imageX 0 and a 400-wide image is u 0.00667.
  constants.uvRect[0] = (static_cast<float>(target.x0) / fx - static_cast<float>(layout.imageX)) / imageWidth;
  constants.uvRect[1] = (static_cast<float>(target.y0) / fy - static_cast<float>(layout.imageY)) / imageHeight;
  constants.uvRect[2] = (static_cast<float>(target.x1) / fx - static_cast<float>(layout.imageX)) / imageWidth;
  constants.uvRect[3] = (static_cast<float>(target.y1) / fy - static_cast<float>(layout.imageY)) / imageHeight;
  // OpenGL images have rows running bottom to top; the vertex shader flips v when this is 1.
  constants.bottomUp = interface_.bottomUp ? 1.0f : 0.0f;
  // When nothing is scaled, every pixel lands on a texel centre, so nearest sampling gives the
  // same picture.
  const bool ownSize = fx == 1.0f && fy == 1.0f;
  // Blended premultiplied over the plugin layer and the clear colour.
  DrawLayer(renderer, interfaceProgram_, renderer.GetInputImage(interface_.image), true, ownSize, target, constants);
}

}  // namespace kavrin
