// Render state mapping, vertex input layout and graphics pipeline creation.
#include "vulkan/VulkanPipelineBuilder.h"

#include "platform/Log.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanPipeline.h"
#include "vulkan/VulkanPipelineCache.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanShaderModule.h"

namespace vorn {

namespace {

// Codes 0 to 5 index the table in order; any other code, such as 9, falls back to a triangle list
// instead of reading past the table.
vk::PrimitiveTopology Topology(uint8_t code) {
  using T = vk::PrimitiveTopology;
  static const T table[] = {T::ePointList,    T::eLineList,      T::eLineStrip,
                            T::eTriangleList, T::eTriangleStrip, T::eTriangleFan};
  return code < 6 ? table[code] : T::eTriangleList;
}

// 1 gives lines, 2 points, and every other code fill.
vk::PolygonMode Polygon(uint8_t code) {
  return code == 1 ? vk::PolygonMode::eLine : code == 2 ? vk::PolygonMode::ePoint : vk::PolygonMode::eFill;
}

// 1 culls front faces, 2 back faces, anything else nothing; culling both faces cannot be selected.
vk::CullModeFlags Cull(uint8_t code) {
  return code == 1   ? vk::CullModeFlagBits::eFront
         : code == 2 ? vk::CullModeFlagBits::eBack
                     : vk::CullModeFlagBits::eNone;
}

// Codes 0 to 4 map in table order; larger codes fall back to addition.
vk::BlendOp BlendOperation(uint8_t code) {
  using B = vk::BlendOp;
  static const B table[] = {B::eAdd, B::eSubtract, B::eReverseSubtract, B::eMin, B::eMax};
  return code < 5 ? table[code] : B::eAdd;
}

}  // namespace

// The same code names a different factor per side: the destination table swaps source and
// destination in entries 2 to 7, so code 2 is SrcAlpha as a source factor but DstAlpha as a
// destination factor. Codes above 7 give One on either side.
vk::BlendFactor VulkanPipelineBuilder::BlendFactor(uint8_t code, bool destination) {
  using F = vk::BlendFactor;
  static const F source[] = {F::eZero,     F::eOne,
                             F::eSrcAlpha, F::eOneMinusSrcAlpha,
                             F::eDstAlpha, F::eOneMinusDstAlpha,
                             F::eDstColor, F::eOneMinusDstColor};
  static const F target[] = {F::eZero,     F::eOne,
                             F::eDstAlpha, F::eOneMinusDstAlpha,
                             F::eSrcAlpha, F::eOneMinusSrcAlpha,
                             F::eSrcColor, F::eOneMinusSrcColor};
  if (code > 7) return F::eOne;
  return destination ? target[code] : source[code];
}

// Code 0 is Always and 7 is Never; codes above 7 fall back to Always, so depth testing passes
// everything.
vk::CompareOp VulkanPipelineBuilder::DepthCompare(uint8_t code) {
  using C = vk::CompareOp;
  static const C table[] = {C::eAlways,   C::eLess,           C::eLessOrEqual, C::eEqual,
                            C::eNotEqual, C::eGreaterOrEqual, C::eGreater,     C::eNever};
  return code < 8 ? table[code] : C::eAlways;
}

// Defaults that hold until SetRenderState: triangle list, filled, no culling, clockwise front
// faces, one sample, depth and stencil off, line width 1.0; the blend state gets its attachments
// only in Create.
VulkanPipelineBuilder::VulkanPipelineBuilder(const VulkanDevice& device) : device_(device) {
  inputAssembly_ = vk::PipelineInputAssemblyStateCreateInfo({}, vk::PrimitiveTopology::eTriangleList, VK_FALSE);
  rasterization_ = vk::PipelineRasterizationStateCreateInfo({}, VK_FALSE, VK_FALSE, vk::PolygonMode::eFill,
                                                            vk::CullModeFlagBits::eNone, vk::FrontFace::eClockwise,
                                                            VK_FALSE, 0.0f, 0.0f, 0.0f, 1.0f);
  multisample_ = vk::PipelineMultisampleStateCreateInfo({}, vk::SampleCountFlagBits::e1, VK_FALSE, 1.0f);
  depthStencil_ = vk::PipelineDepthStencilStateCreateInfo({}, VK_FALSE, VK_FALSE, vk::CompareOp::eAlways, VK_FALSE,
                                                          VK_FALSE, {}, {}, 0.0f, 1.0f);
  blend_ = vk::PipelineColorBlendStateCreateInfo({}, VK_FALSE, vk::LogicOp::eCopy);
}

// A duplicate stage sets error_, which makes every later Create fail, and the first module for the
// stage is kept. Only the module handle is stored, so the module must still exist when Create
// runs.
bool VulkanPipelineBuilder::AddShaderStage(vk::ShaderStageFlagBits stage, const VulkanShaderModule& module) {
  if (stages_.count(stage)) {
    VORN_WARN("Cannot replace pipeline shader, shader for stage was already set");
    error_ = true;
    return false;
  }
  stages_[stage] = module.Handle();
  return true;
}

// Each accepted stream takes the next binding number, so bindings follow the order of accepted
// streams; a skipped zero-size stream uses no number.
void VulkanPipelineBuilder::AddVertexStream(const VertexStream& stream) {
  if (stream.vertexSize == 0) {
    VORN_WARN("Tried to add vertex stream with empty vertices to Pipeline. This stream is will be skipped.");
    return;
  }
  const uint32_t binding = static_cast<uint32_t>(bindings_.size());
  bindings_.emplace_back(binding, stream.vertexSize,
                         stream.perInstance ? vk::VertexInputRate::eInstance : vk::VertexInputRate::eVertex);
  const std::vector<VertexAttribute>& attributes = stream.attributes;
  for (const VertexAttribute& attribute : attributes) {
    // The offset is the size of everything before the first attribute at this location.
    uint32_t offset = 0;
    // For attributes of sizes 12, 8 and 16 at locations 0, 1 and 2, the offsets are 0, 12 and 20;
    // attributes sharing a location all get the offset of the first one.
    for (const VertexAttribute& earlier : attributes) {
      if (earlier.location == attribute.location) break;
      offset += earlier.size;
    }
    attributes_.emplace_back(attribute.location, binding, VertexAttributeFormat(attribute.type), offset);
  }
}

// Can be called again; every field it sets is overwritten, and the blend attachments are replaced
// with colourAttachmentCount copies of one state, so all colour attachments blend the same way.
void VulkanPipelineBuilder::SetRenderState(const RenderState& state, uint32_t colourAttachmentCount) {
  inputAssembly_.topology = Topology(state.topology);
  rasterization_.polygonMode = Polygon(state.polygonMode);
  rasterization_.cullMode = Cull(state.cullMode);
  rasterization_.frontFace = vk::FrontFace::eClockwise;
  // Without the wideLines feature only a width of 1.0 is valid, so the requested width is ignored.
  rasterization_.lineWidth = device_.EnabledFeatures().wideLines ? state.lineWidth : 1.0f;
  rasterization_.depthBiasEnable = state.depthBiasEnable ? VK_TRUE : VK_FALSE;
  rasterization_.depthBiasConstantFactor = state.depthBiasConstantFactor;
  rasterization_.depthBiasSlopeFactor = state.depthBiasSlopeFactor;
  // A clamp of 0 leaves the depth bias unclamped.
  rasterization_.depthBiasClamp = 0.0f;
  multisample_.rasterizationSamples = vk::SampleCountFlagBits::e1;

  depthStencil_.depthTestEnable = state.depthTestEnable ? VK_TRUE : VK_FALSE;
  depthStencil_.depthWriteEnable = state.depthWriteEnable ? VK_TRUE : VK_FALSE;
  depthStencil_.depthCompareOp = DepthCompare(state.depthCompare);
  depthStencil_.stencilTestEnable = state.stencilTestEnable ? VK_TRUE : VK_FALSE;
  // Stencil codes are cast straight to Vulkan enums without a table, so they must already be valid
  // StencilOp and CompareOp values; one state serves both front and back faces.
  const vk::StencilOpState stencil(
      static_cast<vk::StencilOp>(state.stencilFailOp), static_cast<vk::StencilOp>(state.stencilPassOp),
      static_cast<vk::StencilOp>(state.stencilDepthFailOp), static_cast<vk::CompareOp>(state.stencilCompare),
      state.stencilCompareMask, state.stencilWriteMask, state.stencilReference);
  depthStencil_.front = stencil;
  depthStencil_.back = stencil;

  // A channel is written only when its flag is set; all four false gives an empty mask, and
  // nothing is written.
  vk::ColorComponentFlags writeMask;
  if (state.writeRed) writeMask |= vk::ColorComponentFlagBits::eR;
  if (state.writeGreen) writeMask |= vk::ColorComponentFlagBits::eG;
  if (state.writeBlue) writeMask |= vk::ColorComponentFlagBits::eB;
  if (state.writeAlpha) writeMask |= vk::ColorComponentFlagBits::eA;
  const vk::PipelineColorBlendAttachmentState attachment(
      state.blendEnable ? VK_TRUE : VK_FALSE, BlendFactor(state.srcColourFactor, false),
      BlendFactor(state.dstColourFactor, true), BlendOperation(state.colourBlendOp),
      BlendFactor(state.srcAlphaFactor, false), BlendFactor(state.dstAlphaFactor, true),
      BlendOperation(state.alphaBlendOp), writeMask);
  blendAttachments_.assign(colourAttachmentCount, attachment);
}

// The builder state is only read, so one builder can create several pipelines, each with its own
// new layout.
std::unique_ptr<VulkanPipeline> VulkanPipelineBuilder::Create(const VulkanRenderPass& renderPass,
                                                              const VulkanPipelineCache* cache) const {
  if (error_) {
    VORN_ERROR("Cannot create graphics pipeline, there was an error setting a shader.");
    return nullptr;
  }
  const vk::Device device = device_.Handle();
  const vk::PipelineLayoutCreateInfo layoutInfo({}, setLayouts_, pushConstants_);
  vk::PipelineLayout layout;
  vk::Result result = device.createPipelineLayout(&layoutInfo, nullptr, &layout);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Graphics pipeline layout creation failed, error: " << vk::to_string(result));
    return nullptr;
  }
  std::vector<vk::PipelineShaderStageCreateInfo> stages;
  // Stages are emitted in the key order of stages_, each using the entry point "main".
  for (const auto& [stage, module] : stages_)
    stages.emplace_back(vk::PipelineShaderStageCreateFlags(), stage, module, "main");
  const vk::PipelineVertexInputStateCreateInfo vertexInput({}, bindings_, attributes_);
  // Counts of 1 with null pointers, because viewport and scissor are dynamic and must be set in
  // the command buffer before drawing.
  const vk::PipelineViewportStateCreateInfo viewport({}, 1, nullptr, 1, nullptr);
  const vk::DynamicState dynamicStates[] = {vk::DynamicState::eViewport, vk::DynamicState::eScissor};
  const vk::PipelineDynamicStateCreateInfo dynamic({}, dynamicStates);
  // A copy is pointed at blendAttachments_, so blend_ never holds a pointer; the count must match
  // the colour attachments of subpass 0, hence SetRenderState takes it.
  vk::PipelineColorBlendStateCreateInfo blend = blend_;
  blend.attachmentCount = static_cast<uint32_t>(blendAttachments_.size());
  blend.pAttachments = blendAttachments_.data();
  // Subpass 0, no tessellation state, and no base pipeline (handle null, index -1).
  const vk::GraphicsPipelineCreateInfo info({}, stages, &vertexInput, &inputAssembly_, nullptr, &viewport,
                                            &rasterization_, &multisample_, &depthStencil_, &blend, &dynamic, layout,
                                            renderPass.Handle(), 0, nullptr, -1);
  vk::Pipeline pipeline;
  // A null cache handle creates the pipeline without caching; on failure the layout made above is
  // destroyed so nothing is left behind.
  result = device.createGraphicsPipelines(cache ? cache->Handle() : vk::PipelineCache(), 1, &info, nullptr, &pipeline);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Graphics pipeline creation failed, error: " << vk::to_string(result));
    device.destroyPipelineLayout(layout);
    return nullptr;
  }
  // Ownership of both handles passes to VulkanPipeline, which destroys them.
  return std::make_unique<VulkanPipeline>(device_, layout, pipeline);
}

}  // namespace vorn
