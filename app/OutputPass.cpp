// The output pass: the checker texture and program, the letterbox rectangle, and the three layers.
#include "app/OutputPass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "framework/engine/GraphicsEngine.h"
#include "engine/managers/TransferManager.h"
#include "engine/shaders/ShaderManager.h"
#include "framework/DrawContext2D.h"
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

// 2 x 2 texels, rows top to bottom.
constexpr std::array<uint8_t, 16> kCheckerTexels = {
    0,  0,  0,  255, 56, 56, 56, 255,  //
    56, 56, 56, 255, 0,  0,  0,  255,  //
};

const char* const kCheckerVertexSource = R"glsl(#version 450
#extension GL_ARB_separate_shader_objects : enable

layout( std430, push_constant ) uniform PushConstants
{
	vec2 uvScale;

} constants;

vec2 positions[6] = vec2[]
(
	vec2( -1.0, -1.0 ),
	vec2(  1.0, -1.0 ),
	vec2( -1.0,  1.0 ),

	vec2( -1.0,  1.0 ),
	vec2(  1.0, -1.0 ),
	vec2(  1.0,  1.0 )
);

vec2 uvs[6] = vec2[]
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
	gl_Position = vec4( positions[ gl_VertexIndex ], 0.0, 1.0 );
	vUV1 = uvs[ gl_VertexIndex ] * constants.uvScale;
}
)glsl";

const char* const kCheckerFragmentSource = R"glsl(#version 450
#extension GL_ARB_separate_shader_objects : enable

//Uniforms
layout( set = 0, binding = 0 ) uniform sampler2D inputSampler;

layout( location = 0 ) in vec2 vUV1;

layout( location = 0 ) out vec4 outColor;

void main()
{
	outColor = texture( inputSampler, vUV1 );
}
)glsl";

// The checkerboard covers its rectangle once: back faces culled (the quad faces the viewer), no blending.
vorn::RenderState CheckerState() {
  vorn::RenderState state;
  state.topology = 3;
  state.cullMode = 2;
  state.polygonMode = 0;
  state.blendEnable = 0;
  return state;
}

const vorn::SamplerConfig kCheckerSampler{vorn::SamplerConfig::Nearest, vorn::SamplerConfig::Nearest,
                                          vorn::SamplerConfig::Nearest, vorn::SamplerConfig::Repeat,
                                          vorn::SamplerConfig::Repeat,  vorn::SamplerConfig::Repeat};

PluginRect EmptyRect(uint32_t W) {
  const int32_t right = static_cast<int32_t>(std::min<uint32_t>(W, INT32_MAX));
  return {right, 0, right, 0};
}

}  // namespace

uint32_t PanelStripPixels(float s) {
  if (!(s > 0.0f)) return 0;
  const float pixels = std::floor(s * 360.0f);
  return pixels >= static_cast<float>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(pixels);
}

PluginRect ComputePluginRect(uint32_t W, uint32_t H, float s, uint32_t w, uint32_t h) {
  const uint32_t m = PanelStripPixels(s);
  if (W <= m || H == 0 || w == 0 || h == 0 || W > INT32_MAX || H > INT32_MAX) return EmptyRect(W);
  const uint32_t areaWidth = W - m;
  const float fx = static_cast<float>(areaWidth) / static_cast<float>(w);
  const float fy = static_cast<float>(H) / static_cast<float>(h);
  const float f = std::min({fx, fy, 1.0f});
  int64_t x0 = m, x1 = W, y0 = 0, y1 = H;
  // The spare room, clamped: rounding may put w * f a hair past the area when fx and fy nearly agree.
  auto spare = [](uint32_t room, uint32_t size, float factor) {
    const float e = std::floor(static_cast<float>(room) - static_cast<float>(size) * factor);
    return std::clamp<int64_t>(static_cast<int64_t>(e), 0, room);
  };
  if (fx > f) {
    const int64_t e = spare(areaWidth, w, f);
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

std::unique_ptr<OutputPass> CreateOutputPass(vorn::GraphicsEngine& engine) {
  VORN_INFO("Creating OutputPass");
  vorn::LogScope scope;
  std::unique_ptr<OutputPass> pass(new OutputPass());

  vorn::ImageDescription checker;
  checker.kind = vorn::ImageDescription::Image2D;
  checker.width = 2;
  checker.height = 2;
  checker.format = VK_FORMAT_R8G8B8A8_UNORM;
  const vorn::TransferHandle<vorn::ImageHandle> transfer =
      engine.Transfers().StartImageTransfer(kCheckerTexels.data(), kCheckerTexels.size(), checker);
  if (transfer.IsValid()) pass->checker_ = engine.Transfers().FinishImageTransfer(transfer);
  if (!pass->checker_.IsValid()) {
    VORN_ERROR("Cannot create OutputPass, failed loading checker image.");
    return nullptr;
  }

  pass->program_ = engine.Shaders().CreateProgram(kCheckerVertexSource, kCheckerFragmentSource);
  if (!pass->program_.IsValid()) {
    VORN_ERROR("Cannot create OutputPass, failed loading shader.");
    return nullptr;
  }
  VORN_INFO("OutputPass creation succeeded.");
  return pass;
}

void OutputPass::Setup(vorn::PassBuilder& builder, vorn::FrameBlackboard& blackboard) {
  using Stage = vk::PipelineStageFlagBits;
  const vk::ImageLayout read = vk::ImageLayout::eShaderReadOnlyOptimal;
  if (!interfaceImage_.IsNull()) builder.AddInput(interfaceImage_, Stage::eFragmentShader, read);
  pluginDescription_ = {};
  if (!pluginImage_.IsNull()) {
    builder.AddInput(pluginImage_, Stage::eFragmentShader, read);
    if (const std::optional<vorn::ImageDescription> info = builder.Graph().GetImageInfo(pluginImage_))
      pluginDescription_ = *info;
  }

  hasOutput_ = false;
  const std::optional<vorn::OutputSetup> setup = blackboard.Get<vorn::OutputSetup>();
  if (!setup || setup->count == 0) return;
  const vorn::OutputSetup::Entry& first = setup->entries[0];
  builder.AddOutput(first.image, vk::ClearValue(vk::ClearColorValue(std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f})),
                    Stage::eColorAttachmentOutput);
  hasOutput_ = true;
  targetWidth_ = first.width;
  targetHeight_ = first.height;
}

void OutputPass::Render(vorn::RenderPassRenderer& renderer, vorn::FrameBlackboard& blackboard) {
  (void)blackboard;
  if (!hasOutput_) return;
  const uint32_t W = targetWidth_, H = targetHeight_;
  const float s = renderer.UIScale();
  const PluginRect rect = ComputePluginRect(W, H, s, pluginDescription_.width, pluginDescription_.Height());
  const int32_t width = rect.x1 - rect.x0, height = rect.y1 - rect.y0;
  const auto whole = [&] {
    renderer.CommandBuffer().SetViewport(0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H));
    renderer.SetScissor(0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H));
  };

  // An empty rectangle has no checkerboard and no plugin image (a zero-sized viewport is invalid).
  if (!rect.Empty() && renderer.SetupPipeline(program_, {}, CheckerState())) {
    renderer.CommandBuffer().SetViewport(rect.x0, rect.y0, width, height);
    renderer.SetScissor(rect.x0, rect.y0, width, height);
    vorn::UniformSetDescription uniforms;
    uniforms.sets[0][0].kind = vorn::UniformBinding::Image;
    uniforms.sets[0][0].image = checker_;
    uniforms.sets[0][0].sampler = kCheckerSampler;
    if (renderer.BindUniforms(uniforms)) {
      // One texture repeat per 16 s pixels of the rectangle itself, so the squares are square and the
      // same size whatever the image's shape.
      const float cell = 16.0f * (s > 0.0f ? s : 1.0f);
      const std::array<float, 2> uvScale = {static_cast<float>(width) / cell, static_cast<float>(height) / cell};
      renderer.PushConstants(uvScale.data(), sizeof(uvScale));
      renderer.CommandBuffer().Handle().draw(6, 1, 0, 0);
    }
    whole();
  }

  vorn::DrawContext2D draw(renderer);
  // Pixels, origin top-left: x / W * 2 - 1 and y / H * 2 - 1.
  draw.SetProjection(vorn::Matrix4::Translation(-1.0f, -1.0f, 0.0f) *
                     vorn::Matrix4::Scale(2.0f / static_cast<float>(W), 2.0f / static_cast<float>(H), 1.0f));
  draw.matrixMode = vorn::MatrixMode::Projection;
  if (!rect.Empty() && !pluginImage_.IsNull()) {
    draw.DrawImage(renderer.GetInputImage(pluginImage_), static_cast<float>(rect.x0), static_cast<float>(rect.y0),
                   static_cast<float>(width), static_cast<float>(height));
  }
  if (!interfaceImage_.IsNull()) {
    draw.DrawImage(renderer.GetInputImage(interfaceImage_), 0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H));
  }
}

}  // namespace kavrin
