// Render passes, framebuffers and pipelines: attachment layout rules, render state mapping, vertex
// input, and a real draw read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/TestShaders.h"
#include "tests/support/VulkanFixture.h"
#include "vulkan/VulkanDescriptorPool.h"
#include "vulkan/VulkanFramebuffer.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanPipeline.h"
#include "vulkan/VulkanPipelineBuilder.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanShaderModule.h"
#include "vulkan/VulkanStagingBuffer.h"

namespace vorn {
namespace {

using L = vk::ImageLayout;
using Op = vk::AttachmentLoadOp;

// Two colour targets and depth. The first is cleared and ends in transfer-source layout; the
// second is loaded and given shader-read-only layout; depth is cleared. The test below shows each
// entry's layout becoming the final layout, and for loaded entries the initial layout too.
RenderPassDescription TwoColoursAndDepth() {
  RenderPassDescription description;
  description.colour = {{vk::Format::eR8G8B8A8Unorm, L::eTransferSrcOptimal, Op::eClear},
                        {vk::Format::eR8G8B8A8Unorm, L::eShaderReadOnlyOptimal, Op::eLoad}};
  description.depth = {vk::Format::eD32Sfloat, L::eDepthStencilAttachmentOptimal, Op::eClear};
  description.hasDepth = true;
  return description;
}

// Only format and size are set; every other field keeps ImageDescription's defaults.
ImageDescription Describe(VkFormat format, uint32_t width, uint32_t height) {
  ImageDescription description;
  description.format = format;
  description.width = width;
  description.height = height;
  return description;
}

TEST(RenderPassDescriptionTest, LayoutsFollowTheLoadOperation) {
  // Colour attachments come first in the given order and depth last, so depth is index 2.
  const std::vector<vk::AttachmentDescription> attachments = VulkanRenderPass::Attachments(TwoColoursAndDepth());
  ASSERT_EQ(attachments.size(), 3u);
  EXPECT_EQ(attachments[0].initialLayout, L::eUndefined);  // cleared: old contents do not matter
  EXPECT_EQ(attachments[0].finalLayout, L::eTransferSrcOptimal);
  // A colour attachment has no stencil, so its stencil load op is don't-care.
  EXPECT_EQ(attachments[0].stencilLoadOp, Op::eDontCare);
  EXPECT_EQ(attachments[1].initialLayout, L::eShaderReadOnlyOptimal);  // loaded: starts where it is
  EXPECT_EQ(attachments[1].storeOp, vk::AttachmentStoreOp::eStore);
  EXPECT_EQ(attachments[2].format, vk::Format::eD32Sfloat);
  // Depth's stencil ops are expected to follow the depth entry's clear-and-store.
  EXPECT_EQ(attachments[2].stencilLoadOp, Op::eClear);
  EXPECT_EQ(attachments[2].stencilStoreOp, vk::AttachmentStoreOp::eStore);
  RenderPassDescription noDepth = TwoColoursAndDepth();
  // With hasDepth false, the depth entry is left out even though `depth` still holds a format.
  noDepth.hasDepth = false;
  EXPECT_EQ(VulkanRenderPass::Attachments(noDepth).size(), 2u);
}

TEST(PipelineBuilderMappingTest, BlendFactorsDependOnTheirSide) {
  using F = vk::BlendFactor;
  const F source[] = {F::eZero,     F::eOne,
                      F::eSrcAlpha, F::eOneMinusSrcAlpha,
                      F::eDstAlpha, F::eOneMinusDstAlpha,
                      F::eDstColor, F::eOneMinusDstColor};
  // Each code reads from its own side. Code 2 is the side's own alpha and codes 4 to 7 refer to
  // the other side, so the two tables differ only by Src and Dst being swapped.
  const F destination[] = {F::eZero,     F::eOne,
                           F::eDstAlpha, F::eOneMinusDstAlpha,
                           F::eSrcAlpha, F::eOneMinusSrcAlpha,
                           F::eSrcColor, F::eOneMinusSrcColor};
  for (uint8_t code = 0; code < 8; ++code) {
    EXPECT_EQ(VulkanPipelineBuilder::BlendFactor(code, false), source[code]) << int(code);
    EXPECT_EQ(VulkanPipelineBuilder::BlendFactor(code, true), destination[code]) << int(code);
  }
  using C = vk::CompareOp;
  // Code 0 is always and code 7 is never; codes 1 to 6 are the ordered comparisons.
  const C compare[] = {C::eAlways,   C::eLess,           C::eLessOrEqual, C::eEqual,
                       C::eNotEqual, C::eGreaterOrEqual, C::eGreater,     C::eNever};
  for (uint8_t code = 0; code < 8; ++code) EXPECT_EQ(VulkanPipelineBuilder::DepthCompare(code), compare[code]);
}

class PipelineTest : public VulkanFixture {
 protected:
  void SetUp() override {
    VulkanFixture::SetUp();
    vertex_ = VulkanShaderModule::Create(Device(), TestShaders::FullScreenVertex());
    fragment_ = VulkanShaderModule::Create(Device(), TestShaders::ConstantFragment());
    ASSERT_TRUE(vertex_ && fragment_);
  }
  // Modules are released here, before the base TearDown runs, rather than later when the fixture
  // object is destroyed.
  void TearDown() override {
    vertex_.reset();
    fragment_.reset();
    VulkanFixture::TearDown();
  }
  std::unique_ptr<VulkanShaderModule> vertex_, fragment_;
};

TEST_F(PipelineTest, RenderStateMapping) {
  VulkanPipelineBuilder builder(Device());
  RenderState state;
  // The state codes map as the expectations below show: topology 4 to triangle strip, polygon mode
  // 1 to line, cull mode 2 to back, stencil pass op 2 to replace, and blend op 4 to max.
  state.topology = 4;
  state.polygonMode = 1;
  state.cullMode = 2;
  state.lineWidth = 3.0f;  // no wide lines on this device: ignored
  state.depthTestEnable = 1;
  state.depthCompare = 0;
  state.stencilTestEnable = 1;
  // Stencil code 0 maps to never while depth code 0 maps to always, so the two comparisons read
  // different tables.
  state.stencilCompare = 0;
  state.stencilPassOp = 2;
  state.blendEnable = 1;
  state.srcColourFactor = 2;
  state.dstColourFactor = 2;
  state.colourBlendOp = 4;
  state.writeGreen = 0;
  // The second argument is the number of blend attachments, here two.
  builder.SetRenderState(state, 2);
  EXPECT_EQ(builder.InputAssembly().topology, vk::PrimitiveTopology::eTriangleStrip);
  EXPECT_EQ(builder.Rasterization().polygonMode, vk::PolygonMode::eLine);
  EXPECT_EQ(builder.Rasterization().cullMode, vk::CullModeFlagBits::eBack);
  // Front face is not set in the state, so its default maps to clockwise.
  EXPECT_EQ(builder.Rasterization().frontFace, vk::FrontFace::eClockwise);
  EXPECT_EQ(builder.Rasterization().lineWidth, Device().EnabledFeatures().wideLines ? 3.0f : 1.0f);
  EXPECT_EQ(builder.DepthStencil().depthCompareOp, vk::CompareOp::eAlways);
  EXPECT_EQ(builder.DepthStencil().front.compareOp, vk::CompareOp::eNever);
  EXPECT_EQ(builder.DepthStencil().back.passOp, vk::StencilOp::eReplace);
  ASSERT_EQ(builder.BlendAttachments().size(), 2u);
  // The second attachment carries the same blend state, which was set once for all attachments.
  const vk::PipelineColorBlendAttachmentState& blend = builder.BlendAttachments()[1];
  EXPECT_EQ(blend.srcColorBlendFactor, vk::BlendFactor::eSrcAlpha);
  EXPECT_EQ(blend.dstColorBlendFactor, vk::BlendFactor::eDstAlpha);
  EXPECT_EQ(blend.colorBlendOp, vk::BlendOp::eMax);
  // writeGreen 0 leaves G out of the write mask.
  EXPECT_EQ(blend.colorWriteMask,
            vk::ColorComponentFlagBits::eR | vk::ColorComponentFlagBits::eB | vk::ColorComponentFlagBits::eA);
}

TEST_F(PipelineTest, VertexStreamsBecomeBindingsWithAttributeOffsets) {
  VulkanPipelineBuilder builder(Device());
  // A stream with 0 in its second field counts as empty: it is skipped with a warning and takes no
  // binding number, so the next stream gets binding 0.
  builder.AddVertexStream({false, 0, {{0, VertexAttributeType::Float32x2, 8}}});
  EXPECT_TRUE(log_.Contains(
      LogWarning, "Tried to add vertex stream with empty vertices to Pipeline. This stream is will be skipped."));
  // Offsets grow by each attribute's size: 0, then 12 after the float3, then 20 after the float2.
  // The stride stays the given 24.
  builder.AddVertexStream({false,
                           24,
                           {{0, VertexAttributeType::Float32x3, 12},
                            {1, VertexAttributeType::Float32x2, 8},
                            {2, VertexAttributeType::UInt8x4, 4}}});
  // A true first field makes the binding advance per instance, as binding 1 shows.
  builder.AddVertexStream({true,
                           8,
                           {{3, VertexAttributeType::Int16x2, 4},
                            {4, VertexAttributeType::UInt16x2, 4},
                            {3, VertexAttributeType::Int16x2, 4}}});
  ASSERT_EQ(builder.Bindings().size(), 2u);
  EXPECT_EQ(builder.Bindings()[0], vk::VertexInputBindingDescription(0, 24, vk::VertexInputRate::eVertex));
  EXPECT_EQ(builder.Bindings()[1], vk::VertexInputBindingDescription(1, 8, vk::VertexInputRate::eInstance));
  // Each entry is location, binding, format and offset, in the order the attributes were added.
  const std::vector<vk::VertexInputAttributeDescription> expected = {
      {0, 0, vk::Format::eR32G32B32Sfloat, 0}, {1, 0, vk::Format::eR32G32Sfloat, 12},
      {2, 0, vk::Format::eR8G8B8A8Uint, 20},   {3, 1, vk::Format::eR16G16Sint, 0},
      {4, 1, vk::Format::eR16G16Uint, 4},      {3, 1, vk::Format::eR16G16Sint, 0},
  };
  EXPECT_EQ(builder.Attributes(), expected);
}

TEST_F(PipelineTest, SecondShaderForAStageSpoilsTheBuilder) {
  auto renderPass = VulkanRenderPass::Create(Device(), TwoColoursAndDepth());
  ASSERT_NE(renderPass, nullptr);
  VulkanPipelineBuilder builder(Device());
  EXPECT_TRUE(builder.AddShaderStage(vk::ShaderStageFlagBits::eVertex, *vertex_));
  EXPECT_TRUE(builder.AddShaderStage(vk::ShaderStageFlagBits::eFragment, *fragment_));
  // A stage already set is not replaced; each of the two tries logs one warning, which the count
  // of two below checks.
  EXPECT_FALSE(builder.AddShaderStage(vk::ShaderStageFlagBits::eFragment, *fragment_));
  EXPECT_FALSE(builder.AddShaderStage(vk::ShaderStageFlagBits::eFragment, *fragment_));
  EXPECT_TRUE(builder.HasError());
  // The error flag survives later valid calls, so Create still refuses.
  builder.SetRenderState(RenderState(), 2);
  EXPECT_EQ(builder.Create(*renderPass, nullptr), nullptr);
  const std::vector<std::string> messages = log_.Messages(LogWarning);
  EXPECT_EQ(
      std::count(messages.begin(), messages.end(), "Cannot replace pipeline shader, shader for stage was already set"),
      2);
  EXPECT_TRUE(log_.Contains(LogError, "Cannot create graphics pipeline, there was an error setting a shader."));
}

TEST_F(PipelineTest, FramebufferTakesTheDepthViewOnlyWhenThePassHasDepth) {
  auto colour0 = VulkanImage::Create(Device(), Describe(VK_FORMAT_R8G8B8A8_UNORM, 16, 16));
  auto colour1 = VulkanImage::Create(Device(), Describe(VK_FORMAT_R8G8B8A8_UNORM, 16, 16));
  auto depth = VulkanImage::Create(Device(), Describe(VK_FORMAT_D32_SFLOAT, 16, 16));
  ASSERT_TRUE(colour0 && colour1 && depth);
  FramebufferDescription description;
  description.width = description.height = 16;
  description.renderPass = TwoColoursAndDepth();
  // No depth view is set yet, while the pass has depth.
  description.colourViews = {colour0->View(), colour1->View()};
  auto withDepth = VulkanRenderPass::Create(Device(), description.renderPass);
  ASSERT_NE(withDepth, nullptr);
  // A pass with depth needs three views, the two colour views plus depth, and the error names that
  // count.
  EXPECT_EQ(VulkanFramebuffer::Create(Device(), *withDepth, description), nullptr);
  EXPECT_TRUE(log_.Contains(
      LogError,
      "Failed creating framebuffer with 3 attachments, the render pass has depth but no depth view was given."));
  description.depthView = depth->View();
  EXPECT_NE(VulkanFramebuffer::Create(Device(), *withDepth, description), nullptr);
  // Without depth in the pass a stray depth view stays out; one view too many would be invalid.
  description.renderPass.hasDepth = false;
  auto withoutDepth = VulkanRenderPass::Create(Device(), description.renderPass);
  ASSERT_NE(withoutDepth, nullptr);
  EXPECT_NE(VulkanFramebuffer::Create(Device(), *withoutDepth, description), nullptr);
}

// Two colour targets and depth drawn for real: the referee checks that depth sits at index 2, and
// the pixels show that both targets were written.
TEST_F(PipelineTest, DrawsIntoTwoColourAttachmentsWithDepth) {
  // Odd sizes put the viewport's half height at 8.5, between two rows of pixel centres.
  constexpr uint32_t kWidth = 33, kHeight = 17;
  auto colour0 = VulkanImage::Create(Device(), Describe(VK_FORMAT_R8G8B8A8_UNORM, kWidth, kHeight));
  auto colour1 = VulkanImage::Create(Device(), Describe(VK_FORMAT_R8G8B8A8_UNORM, kWidth, kHeight));
  auto depth = VulkanImage::Create(Device(), Describe(VK_FORMAT_D32_SFLOAT, kWidth, kHeight));
  // 33 × 17 pixels × 4 bytes = 2244 bytes, one RGBA8 image.
  auto readback = VulkanStagingBuffer::Create(Device(), kWidth * kHeight * 4);
  ASSERT_TRUE(colour0 && colour1 && depth && readback);
  RenderPassDescription passDescription = TwoColoursAndDepth();
  // The second target is cleared to a known colour and ends in transfer-source layout, so the copy
  // below needs no extra layout change.
  passDescription.colour[1] = {vk::Format::eR8G8B8A8Unorm, L::eTransferSrcOptimal, Op::eClear};
  auto renderPass = VulkanRenderPass::Create(Device(), passDescription);
  ASSERT_NE(renderPass, nullptr);
  // Fields in order: width, height, pass, colour views, depth view.
  FramebufferDescription description{
      kWidth, kHeight, passDescription, {colour0->View(), colour1->View()}, depth->View()};
  auto framebuffer = VulkanFramebuffer::Create(Device(), *renderPass, description);
  ASSERT_NE(framebuffer, nullptr);
  // Output 0 goes to the first target and output 1 to the second; only the second is read back.
  auto fragment =
      VulkanShaderModule::Create(Device(), TestShaders::Compile(vk::ShaderStageFlagBits::eFragment, R"(#version 450
layout(location = 0) out vec4 first;
layout(location = 1) out vec4 second;
void main() { first = vec4(0.0, 1.0, 0.0, 1.0); second = vec4(1.0, 0.0, 1.0, 0.0); })"));
  ASSERT_NE(fragment, nullptr);
  VulkanPipelineBuilder builder(Device());
  builder.AddShaderStage(vk::ShaderStageFlagBits::eVertex, *vertex_);
  builder.AddShaderStage(vk::ShaderStageFlagBits::eFragment, *fragment);
  RenderState state;
  state.depthTestEnable = 1;
  state.depthWriteEnable = 1;
  state.depthCompare = 1;  // less: the cleared depth of 1 lets the triangle through
  // Two blend attachments, one for each colour output.
  builder.SetRenderState(state, 2);
  auto pipeline = builder.Create(*renderPass, nullptr);
  ASSERT_NE(pipeline, nullptr);

  ASSERT_TRUE(RunCommands([&](vk::CommandBuffer commands) {
    // Clear values go in attachment order: red for colour 0, blue for colour 1, depth 1.
    const vk::ClearValue clears[] = {vk::ClearColorValue(std::array<float, 4>{1, 0, 0, 1}),
                                     vk::ClearColorValue(std::array<float, 4>{0, 0, 1, 1}),
                                     vk::ClearDepthStencilValue(1.0f, 0)};
    const vk::RenderPassBeginInfo begin(renderPass->Handle(), framebuffer->Handle(),
                                        vk::Rect2D({0, 0}, {kWidth, kHeight}), clears);
    commands.beginRenderPass(begin, vk::SubpassContents::eInline);
    commands.bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline->Handle());
    const vk::Viewport viewport(0, 0, float(kWidth), float(kHeight) / 2, 0, 1);  // top half only
    const vk::Rect2D scissor({0, 0}, {kWidth, kHeight});
    commands.setViewport(0, 1, &viewport);
    commands.setScissor(0, 1, &scissor);
    // Three vertices with no vertex buffers bound and no vertex streams in the builder.
    commands.draw(3, 1, 0, 0);
    commands.endRenderPass();
    // The pass has no dependencies of its own: whoever reads its output waits for it.
    const vk::MemoryBarrier written(vk::AccessFlagBits::eColorAttachmentWrite | vk::AccessFlagBits::eMemoryWrite,
                                    vk::AccessFlagBits::eTransferRead);
    commands.pipelineBarrier(vk::PipelineStageFlagBits::eAllCommands, vk::PipelineStageFlagBits::eTransfer, {}, 1,
                             &written, 0, nullptr, 0, nullptr);
    // A buffer row length and image height of 0 mean rows packed tightly, 33 pixels each.
    const vk::BufferImageCopy region(0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1),
                                     {0, 0, 0}, {kWidth, kHeight, 1});
    // The layout matches the final layout given for colour[1].
    commands.copyImageToBuffer(colour1->Handle(), L::eTransferSrcOptimal, readback->Handle(), 1, &region);
    // Makes the copied bytes available to host reads before the buffer is read through its
    // mapping.
    const vk::MemoryBarrier toHost(vk::AccessFlagBits::eTransferWrite, vk::AccessFlagBits::eHostRead);
    commands.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eHost, {}, 1, &toHost, 0,
                             nullptr, 0, nullptr);
  }));
  // Invalidation covers the whole mapping before the CPU reads.
  ASSERT_TRUE(readback->Invalidate(0, VK_WHOLE_SIZE));
  const auto* pixels = static_cast<const uint8_t*>(readback->Mapped());
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint8_t* p = pixels + (y * kWidth + x) * 4;
      // Pixel centres y + 0.5 below 8.5 are drawn: rows 0 to 7 are, and row 8's centre of 8.5 is
      // not.
      const bool drawn = (y + 0.5f) < kHeight / 2.0f;
      // Drawn pixels hold output 1, (255, 0, 255, 0); the rest keep the blue clear, (0, 0, 255,
      // 255).
      const uint8_t expected[4] = {uint8_t(drawn ? 255 : 0), 0, 255, uint8_t(drawn ? 0 : 255)};
      ASSERT_EQ(std::memcmp(p, expected, 4), 0) << x << "," << y;
    }
  }
}

TEST_F(PipelineTest, DescriptorPoolSizesFollowTypeOrder) {
  // Counts are indexed by VkDescriptorType value.
  VulkanDescriptorPool::Counts counts{};
  counts[1] = 4;   // combined image sampler
  counts[6] = 2;   // uniform buffer
  counts[10] = 1;  // input attachment
  // Only types with a count above zero become pool sizes, in ascending type order.
  const std::vector<vk::DescriptorPoolSize> sizes = VulkanDescriptorPool::PoolSizes(counts);
  const std::vector<vk::DescriptorPoolSize> expected = {{vk::DescriptorType::eCombinedImageSampler, 4},
                                                        {vk::DescriptorType::eUniformBuffer, 2},
                                                        {vk::DescriptorType::eInputAttachment, 1}};
  EXPECT_EQ(sizes, expected);
  EXPECT_NE(VulkanDescriptorPool::Create(Device(), counts), nullptr);
}

}  // namespace
}  // namespace vorn
