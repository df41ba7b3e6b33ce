// The pipeline manager: one pipeline and render pass per description, a new pipeline for a reloaded
// program while the old one keeps drawing, replaced pipelines destroyed once their frames finished,
// program lists that cannot make a pipeline, the pipeline cache set-up, failures and the statistics text.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>

#include "ShaderTestFolder.h"
#include "vulkan/handles/GarbageBins.h"
#include "vulkan/handles/HandleTable.h"
#include "engine/managers/GraphicsPipelineDescription.h"
#include "engine/managers/PipelineManager.h"
#include "engine/shaders/ShaderBinDirectory.h"
#include "engine/shaders/ShaderManager.h"
#include "engine/shaders/ShaderStage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/VulkanFixture.h"
#include "vulkan/VulkanFramebuffer.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanPipeline.h"
#include "vulkan/VulkanPipelineCache.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanStagingBuffer.h"

namespace vorn {
namespace {

// One triangle with no vertex input covers the whole target: gl_VertexIndex 0, 1 and 2 give p =
// (0,0), (2,0) and (0,2), so the positions are (-1,-1), (3,-1) and (-1,3), which contain the full
// clip square. For index 1, (1 << 1) & 2 = 2 and 1 & 2 = 0.
constexpr const char* kFullScreen =
    "#version 450\nvoid main() {\n"
    "  vec2 p = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);\n"
    "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n}\n";
// Writes opaque red to colour location 0; kBlue below differs only in the colour, so a reload that
// swaps them shows up as a different pixel.
constexpr const char* kRed =
    "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0, 0.0, 0.0, 1.0); }\n";
constexpr const char* kBlue =
    "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(0.0, 0.0, 1.0, 1.0); }\n";

using Pixel = std::array<uint8_t, 4>;
// Bytes read back from an R8G8B8A8 unorm target after a red or blue draw, with 1.0 stored as 255
// and 0.0 as 0.
constexpr Pixel kRedPixel{255, 0, 0, 255};
constexpr Pixel kBluePixel{0, 0, 255, 255};

// The reference description that every one-field change starts from. Its single colour attachment
// is cleared on load and left in transfer-source layout, which is the layout Draw copies from.
GraphicsPipelineDescription BaseDescription(ProgramHandle program) {
  GraphicsPipelineDescription description;
  description.renderPass.colour = {
      {vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eTransferSrcOptimal, vk::AttachmentLoadOp::eClear}};
  description.program = std::move(program);
  // Fields in order are per instance (false), stride 32 and one attribute at location 0 of type
  // Float32x4 and size 16; the one-field changes edit each of these.
  description.vertexLayout = {VertexStream{false, 32, {{0, VertexAttributeType::Float32x4, 16}}}};
  return description;
}

// Without vertex streams, so the pipeline can draw without vertex buffers.
GraphicsPipelineDescription DrawableDescription(ProgramHandle program) {
  // Starts from the base so that everything except the vertex layout matches BaseDescription.
  GraphicsPipelineDescription description = BaseDescription(std::move(program));
  description.vertexLayout.clear();
  return description;
}

using Change = std::function<void(GraphicsPipelineDescription&)>;
// One named single-field edit; the name is streamed into assertion messages, so a failure names
// the field that was not compared or hashed.
struct OneField {
  const char* field;
  Change change;
  // Some states need device features the test device does not turn on.
  bool creatable = true;
};

// One entry per field of the description, each changing only that field. `other` is a second program.
std::vector<OneField> OneFieldChanges(const ProgramHandle& other) {
  // Builds a Change from a pointer to a RenderState member and a value. Both are captured by copy,
  // so the returned lambda remains usable after this helper returns. The value must convert to the
  // member's type.
  const auto state = [](auto member, auto value) {
    return [=](GraphicsPipelineDescription& d) { d.state.*member = value; };
  };
  using S = RenderState;
  // Every change must make the description differ from the base. For example, "depth description
  // without depth" sets only the depth format and leaves hasDepth alone, so equality must look at
  // the depth description even when no depth attachment is used. "second colour attachment" copies
  // attachment 0, so the attachment count must count as well as the contents.
  return {
      {"colour format", [](auto& d) { d.renderPass.colour[0].format = vk::Format::eB8G8R8A8Unorm; }},
      {"colour layout", [](auto& d) { d.renderPass.colour[0].layout = vk::ImageLayout::eColorAttachmentOptimal; }},
      {"colour load op", [](auto& d) { d.renderPass.colour[0].loadOp = vk::AttachmentLoadOp::eDontCare; }},
      {"second colour attachment", [](auto& d) { d.renderPass.colour.push_back(d.renderPass.colour[0]); }},
      {"depth attachment",
       [](auto& d) {
         // Turning on depth also gives a full depth description, so a pipeline can actually be
         // made for this case.
         d.renderPass.hasDepth = true;
         d.renderPass.depth = {vk::Format::eD32Sfloat, vk::ImageLayout::eDepthStencilAttachmentOptimal,
                               vk::AttachmentLoadOp::eClear};
       }},
      {"depth description without depth", [](auto& d) { d.renderPass.depth.format = vk::Format::eD32Sfloat; }},
      {"program", [other](auto& d) { d.program = other; }},
      {"no vertex stream", [](auto& d) { d.vertexLayout.clear(); }},
      {"second vertex stream",
       [](auto& d) {
         // A per-instance stream with stride 16 whose attribute sits at location 1, so it does not
         // collide with the base stream's location 0.
         d.vertexLayout.push_back(VertexStream{true, 16, {{1, VertexAttributeType::Float32x4, 16}}});
       }},
      {"per instance", [](auto& d) { d.vertexLayout[0].perInstance = true; }},
      {"stride", [](auto& d) { d.vertexLayout[0].vertexSize = 48; }},
      {"attribute location", [](auto& d) { d.vertexLayout[0].attributes[0].location = 1; }},
      {"attribute type", [](auto& d) { d.vertexLayout[0].attributes[0].type = VertexAttributeType::Float32x2; }},
      {"attribute size", [](auto& d) { d.vertexLayout[0].attributes[0].size = 8; }},
      {"second attribute",
       [](auto& d) {
         // The new attribute uses location 1, so the stream's two attributes have different
         // locations.
         d.vertexLayout[0].attributes.push_back({1, VertexAttributeType::Float32x4, 16});
       }},
      {"topology", state(&S::topology, uint8_t{4})},
      {"polygon mode", state(&S::polygonMode, uint8_t{1}), false},
      {"cull mode", state(&S::cullMode, uint8_t{2})},
      {"line width", state(&S::lineWidth, 2.0f), false},
      {"depth bias enable", state(&S::depthBiasEnable, uint8_t{1})},
      {"depth bias constant", state(&S::depthBiasConstantFactor, 0.5f)},
      {"depth bias slope", state(&S::depthBiasSlopeFactor, 0.25f)},
      {"blend enable", state(&S::blendEnable, uint8_t{1})},
      {"colour blend op", state(&S::colourBlendOp, uint8_t{3})},
      {"alpha blend op", state(&S::alphaBlendOp, uint8_t{4})},
      {"source colour factor", state(&S::srcColourFactor, uint8_t{2})},
      {"source alpha factor", state(&S::srcAlphaFactor, uint8_t{2})},
      {"destination colour factor", state(&S::dstColourFactor, uint8_t{3})},
      {"destination alpha factor", state(&S::dstAlphaFactor, uint8_t{3})},
      {"write red", state(&S::writeRed, uint8_t{0})},
      {"write green", state(&S::writeGreen, uint8_t{0})},
      {"write blue", state(&S::writeBlue, uint8_t{0})},
      {"write alpha", state(&S::writeAlpha, uint8_t{0})},
      {"depth test", state(&S::depthTestEnable, uint8_t{1})},
      {"depth write", state(&S::depthWriteEnable, uint8_t{1})},
      {"depth compare", state(&S::depthCompare, uint8_t{1})},
      {"stencil test", state(&S::stencilTestEnable, uint8_t{1})},
      {"stencil compare", state(&S::stencilCompare, 3u)},
      {"stencil fail op", state(&S::stencilFailOp, 1u)},
      {"stencil pass op", state(&S::stencilPassOp, 2u)},
      {"stencil depth fail op", state(&S::stencilDepthFailOp, 3u)},
      {"stencil compare mask", state(&S::stencilCompareMask, 0x0Fu)},
      {"stencil reference", state(&S::stencilReference, 7u)},
      {"stencil write mask", state(&S::stencilWriteMask, 0xF0u)},
  };
}

// Equality is checked in both directions because operator== could be lopsided. Each change must
// also alter the hash, which is stricter than the hash rule alone requires.
TEST(GraphicsPipelineDescriptionTest, EveryFieldTakesPartInEqualityAndHash) {
  // This table only mints two distinct program handles. Equality and hashing compare handles, so
  // no real shader program is needed here.
  HandleTable<int, ProgramHandle> programs;
  const ProgramHandle first = programs.Insert(std::make_unique<int>(1));
  const ProgramHandle second = programs.Insert(std::make_unique<int>(2));
  const GraphicsPipelineDescription base = BaseDescription(first);
  const GraphicsPipelineDescription copy = base;
  EXPECT_TRUE(copy == base);
  EXPECT_EQ(copy.Hash(), base.Hash());
  // Floats compare as numbers: -0.0 is 0.0.
  GraphicsPipelineDescription negativeZero = base;
  // -0.0f equals 0.0f as a number but has different bits, so a hash taken over raw bytes would
  // break the rule that equal values hash alike. This relies on the base bias factors being zero.
  negativeZero.state.depthBiasConstantFactor = -0.0f;
  negativeZero.state.depthBiasSlopeFactor = -0.0f;
  EXPECT_TRUE(negativeZero == base);
  EXPECT_EQ(negativeZero.Hash(), base.Hash());

  // The second handle is passed so that the "program" entry really swaps the program for a
  // different one.
  for (const OneField& c : OneFieldChanges(second)) {
    GraphicsPipelineDescription changed = base;
    c.change(changed);
    EXPECT_FALSE(changed == base) << c.field;
    EXPECT_FALSE(base == changed) << c.field;
    EXPECT_NE(changed.Hash(), base.Hash()) << c.field;
  }
}

// Each test gets a shader manager on the fixture's device and a pipeline manager that refers to
// that device and to the shader manager. red_ is a valid program built from the full-screen and
// red sources.
class PipelineManagerTest : public VulkanFixture {
 protected:
  void SetUp() override {
    VulkanFixture::SetUp();
    // If the base SetUp failed there is no usable device, so nothing below may run.
    if (HasFatalFailure()) return;
    shaders_ = std::make_unique<ShaderManager>(&Device());
    // The pipeline manager keeps a reference to *shaders_, so it has to be created after it and
    // destroyed before it.
    pipelines_ = std::make_unique<PipelineManager>(Device(), *shaders_);
    red_ = shaders_->CreateProgram(kFullScreen, kRed);
    ASSERT_TRUE(red_.IsValid());
  }
  // Teardown runs in reverse order. The pipeline manager goes first, then red_ is released while
  // shaders_ still exists, and only then is the shader manager destroyed.
  void TearDown() override {
    pipelines_.reset();
    red_ = ProgramHandle();
    shaders_.reset();
    VulkanFixture::TearDown();
  }

  // Draws a full-screen triangle with the pipeline into a small image and reads one pixel back.
  Pixel Draw(const VulkanPipeline& pipeline, const RenderPassDescription& pass) {
    // A 4x4 image is small but has a centre pixel that lies well inside the triangle. The readback
    // below reads row 2, column 2.
    constexpr uint32_t kSize = 4;
    ImageDescription imageDescription;
    imageDescription.format = VK_FORMAT_R8G8B8A8_UNORM;
    imageDescription.width = kSize;
    imageDescription.height = kSize;
    const auto image = VulkanImage::Create(Device(), imageDescription);
    // 4 * 4 pixels * 4 bytes = 64 bytes, matching the tightly packed copy region further down.
    const auto readback = VulkanStagingBuffer::Create(Device(), kSize * kSize * 4);
    // Looks up the manager's render pass for the description. For the description a pipeline was
    // made with, this is the pass that pipeline was built against.
    VulkanRenderPass* renderPass = pipelines_->GetRenderPass(pass);
    // On any creation failure this returns a value-initialised {0,0,0,0}. That value matches
    // neither expected pixel, so the calling assertion fails instead of the test crashing.
    if (!image || !readback || !renderPass) return {};
    const auto framebuffer = VulkanFramebuffer::Create(Device(), *renderPass,
                                                       FramebufferDescription{kSize, kSize, pass, {image->View()}, {}});
    if (!framebuffer) return {};
    const bool ran = RunCommands([&](vk::CommandBuffer commands) {
      // The clear is opaque green, so a pipeline that draws nothing can be told apart from one
      // that draws red or blue.
      const vk::ClearValue clear(vk::ClearColorValue(std::array<float, 4>{0, 1, 0, 1}));
      commands.beginRenderPass(vk::RenderPassBeginInfo(renderPass->Handle(), framebuffer->Handle(),
                                                       vk::Rect2D({0, 0}, {kSize, kSize}), clear),
                               vk::SubpassContents::eInline);
      // No vertex buffer is bound, so only descriptions with an empty vertex layout, such as
      // DrawableDescription, are drawn here.
      commands.bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline.Handle());
      // Viewport and scissor are recorded in the command buffer and cover the whole 4x4 image.
      const vk::Viewport viewport(0, 0, float(kSize), float(kSize), 0, 1);
      const vk::Rect2D scissor({0, 0}, {kSize, kSize});
      commands.setViewport(0, 1, &viewport);
      commands.setScissor(0, 1, &scissor);
      // Three vertices and one instance: the triangle from kFullScreen.
      commands.draw(3, 1, 0, 0);
      commands.endRenderPass();
      // Once the pass ends, the attachment has been moved to its described final layout, transfer
      // source. This barrier makes the colour writes visible to the copy that follows.
      const vk::MemoryBarrier written(vk::AccessFlagBits::eColorAttachmentWrite | vk::AccessFlagBits::eMemoryWrite,
                                      vk::AccessFlagBits::eTransferRead);
      commands.pipelineBarrier(vk::PipelineStageFlagBits::eAllCommands, vk::PipelineStageFlagBits::eTransfer, {}, 1,
                               &written, 0, nullptr, 0, nullptr);
      const vk::BufferImageCopy region(0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1),
                                       {0, 0, 0}, {kSize, kSize, 1});
      // The layout given here must match the attachment layout from BaseDescription. A description
      // with a different colour layout could not be read back this way.
      commands.copyImageToBuffer(image->Handle(), vk::ImageLayout::eTransferSrcOptimal, readback->Handle(), 1, &region);
      // Makes the copy's writes visible to host reads before the mapped bytes are inspected.
      const vk::MemoryBarrier toHost(vk::AccessFlagBits::eTransferWrite, vk::AccessFlagBits::eHostRead);
      commands.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eHost, {}, 1, &toHost,
                               0, nullptr, 0, nullptr);
    });
    // Invalidating the whole mapped range lets the host see the device's writes even when the
    // memory is not coherent.
    if (!ran || !readback->Invalidate(0, VK_WHOLE_SIZE)) return {};
    const auto* bytes = static_cast<const uint8_t*>(readback->Mapped());
    // Pixel index = row 2 * 4 + column 2 = 10, so the byte offset is 4 * 10 = 40.
    const size_t centre = 4 * (kSize * kSize / 2 + kSize / 2);
    return {bytes[centre], bytes[centre + 1], bytes[centre + 2], bytes[centre + 3]};
  }

  std::unique_ptr<ShaderManager> shaders_;
  std::unique_ptr<PipelineManager> pipelines_;
  ProgramHandle red_;
};

TEST_F(PipelineManagerTest, EqualDescriptionsShareOnePipelineAndRenderPass) {
  // Before any pipeline exists, the statistics have no timing line.
  EXPECT_EQ(pipelines_->Statistics(), "Graphic Pipeline Count: 0\nCompute Pipeline Count: 0");
  const GraphicsPipelineDescription description = DrawableDescription(red_);
  VulkanPipeline* pipeline = pipelines_->GetGraphicsPipeline(description);
  ASSERT_NE(pipeline, nullptr);
  // An equal description made separately finds the same pipeline.
  const GraphicsPipelineDescription again = DrawableDescription(red_);
  // The lookup is by value, so a separately built but equal description finds the cached pipeline.
  EXPECT_EQ(pipelines_->GetGraphicsPipeline(again), pipeline);
  EXPECT_EQ(pipelines_->GraphicsPipelineCount(), 1u);
  EXPECT_EQ(pipelines_->RenderPassCount(), 1u);
  // Asking for a pass description that is already known returns the existing pass; the count check
  // below confirms that no second pass is made.
  const VulkanRenderPass* renderPass = pipelines_->GetRenderPass(description.renderPass);
  ASSERT_NE(renderPass, nullptr);
  EXPECT_EQ(renderPass->Description(), description.renderPass);
  EXPECT_EQ(pipelines_->RenderPassCount(), 1u);
  EXPECT_EQ(Draw(*pipeline, description.renderPass), kRedPixel);

  const std::string statistics = pipelines_->Statistics();
  std::smatch times;
  // Timings are printed in milliseconds with exactly one decimal place, and the three groups
  // capture minimum, average and maximum.
  ASSERT_TRUE(std::regex_match(statistics, times,
                               std::regex("Graphic Pipeline Count: 1\nGraphics Create Min/Avg/Max \\(mS\\): "
                                          "(\\d+\\.\\d)/(\\d+\\.\\d)/(\\d+\\.\\d)\nCompute Pipeline Count: 0")))
      << statistics;
  // One creation: minimum, average and maximum are the same time.
  EXPECT_EQ(times[1], times[2]);
  // The captured groups are compared as text, which is enough because their formatting is
  // identical.
  EXPECT_EQ(times[2], times[3]);
}

// Every creatable one-field change must get a pipeline that is new, distinct from all earlier
// ones, and found again on a repeat lookup.
TEST_F(PipelineManagerTest, DescriptionsDifferingInOneFieldGetTheirOwnPipelines) {
  // A second program, so that the "program" change points to something that can actually be built.
  const ProgramHandle blue = shaders_->CreateProgram(kFullScreen, kBlue);
  ASSERT_TRUE(blue.IsValid());
  const GraphicsPipelineDescription base = BaseDescription(red_);
  VulkanPipeline* basePipeline = pipelines_->GetGraphicsPipeline(base);
  ASSERT_NE(basePipeline, nullptr);
  std::set<VulkanPipeline*> made{basePipeline};
  // Collects the distinct render passes that get used. Changes that leave the render pass
  // description as it was should all map to the base pass.
  std::set<const VulkanRenderPass*> passes{pipelines_->GetRenderPass(base.renderPass)};
  for (const OneField& c : OneFieldChanges(blue)) {
    // These states need device features the test device does not enable, so creating them would
    // fail for reasons unrelated to the cache.
    if (!c.creatable) continue;
    GraphicsPipelineDescription changed = base;
    c.change(changed);
    VulkanPipeline* pipeline = pipelines_->GetGraphicsPipeline(changed);
    ASSERT_NE(pipeline, nullptr) << c.field;
    // insert().second is false when the pointer was already in the set, which would mean two
    // different descriptions shared one pipeline.
    EXPECT_TRUE(made.insert(pipeline).second) << c.field;
    EXPECT_EQ(pipelines_->GetGraphicsPipeline(changed), pipeline) << c.field;
    // Non-pass changes insert the base pass again, and the set ignores the duplicate.
    passes.insert(pipelines_->GetRenderPass(changed.renderPass));
  }
  // The base pipeline plus one per creatable change; any extra entry in the manager would point to
  // a lookup that built a duplicate.
  EXPECT_EQ(pipelines_->GraphicsPipelineCount(), made.size());
  EXPECT_EQ(pipelines_->GetGraphicsPipeline(base), basePipeline);
  // The base pass and the six render pass fields each made one render pass; the rest share the base pass.
  EXPECT_EQ(passes.size(), 7u);
  // The manager itself holds no render passes beyond the seven distinct ones collected above.
  EXPECT_EQ(pipelines_->RenderPassCount(), 7u);

  const std::string statistics = pipelines_->Statistics();
  std::smatch times;
  // regex_search finds the graphics timing line inside the longer text. With many creations,
  // minimum, average and maximum need only be ordered, not equal.
  ASSERT_TRUE(std::regex_search(statistics, times, std::regex("\\(mS\\): (\\d+\\.\\d)/(\\d+\\.\\d)/(\\d+\\.\\d)\n")));
  EXPECT_LE(std::stod(times[1]), std::stod(times[2]));
  EXPECT_LE(std::stod(times[2]), std::stod(times[3]));
}

// The program is loaded from a directory bin, so that ReloadChanged can replace it when the file
// changes.
TEST_F(PipelineManagerTest, ReloadedProgramGetsANewPipelineWhileTheOldOneKeepsDrawing) {
  ShaderTestFolder folder;
  folder.Write("solid.vert", kFullScreen);
  folder.Write("solid.frag", kRed);
  folder.Write("ShaderPrograms.cfg", "Solid = solid.vert, solid.frag\n");
  // A baseline modification time, so the later time of 5000 counts as newer.
  folder.SetTime("solid.frag", 0);
  // The bin reads "Solid" from the config file, with the two files as its vertex and fragment
  // stages.
  shaders_->AddBin(std::make_unique<ShaderBinDirectory>(folder.Path(), "ShaderPrograms.cfg"));
  const GraphicsPipelineDescription before = DrawableDescription(shaders_->GetProgram("Solid"));
  VulkanPipeline* oldPipeline = pipelines_->GetGraphicsPipeline(before);
  ASSERT_NE(oldPipeline, nullptr);
  EXPECT_EQ(Draw(*oldPipeline, before.renderPass), kRedPixel);

  folder.Write("solid.frag", kBlue);
  folder.SetTime("solid.frag", 5000);
  // The reload makes a new program handle for "Solid"; the handle inequality check below confirms
  // it.
  shaders_->ReloadChanged();
  const GraphicsPipelineDescription after = DrawableDescription(shaders_->GetProgram("Solid"));
  ASSERT_NE(after.program, before.program);
  VulkanPipeline* newPipeline = pipelines_->GetGraphicsPipeline(after);
  ASSERT_NE(newPipeline, nullptr);
  EXPECT_NE(newPipeline, oldPipeline);
  EXPECT_EQ(pipelines_->GraphicsPipelineCount(), 2u);
  // Both descriptions have the same render pass, so the second pipeline reuses the pass.
  EXPECT_EQ(pipelines_->RenderPassCount(), 1u);
  EXPECT_EQ(Draw(*newPipeline, after.renderPass), kBluePixel);
  // The old pipeline stays in the list and still draws the old code, even after a reclaim.
  shaders_->Reclaim();
  shaders_->Reclaim();
  EXPECT_EQ(pipelines_->GetGraphicsPipeline(before), oldPipeline);
  // The old pipeline still draws red even though the program's source now says blue.
  EXPECT_EQ(Draw(*oldPipeline, before.renderPass), kRedPixel);
}

// Modules of stages that a graphics pipeline here cannot take.
constexpr const char* kCompute = "#version 450\nlayout(local_size_x = 8) in;\nvoid main() {}\n";
constexpr const char* kTessControl =
    "#version 450\nlayout(vertices = 3) out;\nvoid main() { gl_TessLevelOuter[0] = 1.0; }\n";
constexpr const char* kTessEvaluation =
    "#version 450\nlayout(triangles) in;\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char* kGeometry =
    "#version 450\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
    "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; EmitVertex(); } }\n";

// The pipeline manager must reject program shapes it cannot build and log why. A refused case adds
// no pipeline.
TEST_F(PipelineManagerTest, ProgramListsThatCannotMakeAGraphicsPipelineNeverReachTheDriver) {
  // The test device leaves the geometry feature off, as the engine's does.
  ASSERT_FALSE(Device().EnabledFeatures().geometryShader);
  // Two separate vertex modules from the same source, so that "two vertex modules" tests the
  // duplicate stage rather than a repeated handle.
  const ModuleHandle vertex = shaders_->CreateModule(ShaderStage::kVertex, kFullScreen);
  const ModuleHandle otherVertex = shaders_->CreateModule(ShaderStage::kVertex, kFullScreen);
  const ModuleHandle fragment = shaders_->CreateModule(ShaderStage::kFragment, kRed);
  const ModuleHandle compute = shaders_->CreateModule(ShaderStage::kCompute, kCompute);
  const ModuleHandle control = shaders_->CreateModule(ShaderStage::kTessellationControl, kTessControl);
  const ModuleHandle evaluation = shaders_->CreateModule(ShaderStage::kTessellationEvaluation, kTessEvaluation);
  const ModuleHandle geometry = shaders_->CreateModule(ShaderStage::kGeometry, kGeometry);
  for (const ModuleHandle* module : {&vertex, &otherVertex, &fragment, &compute, &control, &evaluation, &geometry})
    ASSERT_TRUE(module->IsValid());
  // `refusedAtLink` marks lists that CreateProgram itself rejects; the other lists become programs
  // and are rejected only when a pipeline is requested.
  struct Case {
    const char* name;
    std::vector<ModuleHandle> modules;
    // Empty when a pipeline is made.
    std::string error;
    bool refusedAtLink;
  };
  // The shared start of the pipeline manager's refusal messages. Each case appends its own reason.
  const std::string cannot = "ERRR: Cannot create graphics pipeline, the shader program has ";
  // "vertex only" is expected to succeed: a graphics pipeline is made with no fragment stage.
  const Case cases[] = {
      {"vertex only", {vertex}, "", false},
      {"no vertex stage", {fragment}, cannot + "no vertex stage.", false},
      {"compute only", {compute}, cannot + "a compute stage.", false},
      {"compute with vertex",
       {vertex, compute, fragment},
       "ERRR: Failed creating ShaderProgram, a compute module cannot be linked with modules of other stages.",
       true},
      {"two vertex modules",
       {vertex, otherVertex, fragment},
       "ERRR: Failed creating ShaderProgram, two of its modules have the same stage.",
       true},
      {"tessellation",
       {vertex, control, evaluation, fragment},
       cannot + "tessellation stages and pipelines have no tessellation state.",
       false},
      {"tessellation evaluation alone",
       {vertex, evaluation, fragment},
       cannot + "tessellation stages and pipelines have no tessellation state.",
       false},
      {"geometry without the feature",
       {vertex, geometry, fragment},
       cannot + "a geometry stage and the device's geometryShader feature is not enabled.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the log for each case means every case's expected lines are checked on their own.
    log_.Clear();
    // Taking the count before the request lets the check below confirm that a refusal adds no
    // pipeline.
    const size_t pipelinesBefore = pipelines_->GraphicsPipelineCount();
    const ProgramHandle program = shaders_->CreateProgram(c.modules);
    EXPECT_EQ(program.IsValid(), !c.refusedAtLink);
    if (program.IsValid()) {
      VulkanPipeline* pipeline = pipelines_->GetGraphicsPipeline(DrawableDescription(program));
      EXPECT_EQ(pipeline != nullptr, c.error.empty());
      // A successful case adds exactly one pipeline, and a refused one adds none.
      EXPECT_EQ(pipelines_->GraphicsPipelineCount(), pipelinesBefore + (c.error.empty() ? 1 : 0));
    }
    // A successful case must log nothing. A refused case must log exactly its single error line,
    // whether that line came from linking or from the pipeline manager.
    EXPECT_EQ(log_.LevelledLines(), c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
  }
}

// The engine's set-up: both managers in the garbage bins, whose timeline the test drives by hand.
class PipelineCollectionTest : public PipelineManagerTest {
 protected:
  // Registering both managers lets CollectAll reach them. Both source files are given time 0, so
  // any later edit with a positive time counts as a change.
  void SetUp() override {
    PipelineManagerTest::SetUp();
    if (HasFatalFailure()) return;
    bins_.Register(*shaders_);
    bins_.Register(*pipelines_);
    folder_.Write("solid.vert", kFullScreen);
    folder_.Write("solid.frag", kRed);
    folder_.Write("ShaderPrograms.cfg", "Solid = solid.vert, solid.frag\n");
    folder_.SetTime("solid.vert", 0);
    folder_.SetTime("solid.frag", 0);
    shaders_->AddBin(std::make_unique<ShaderBinDirectory>(folder_.Path(), "ShaderPrograms.cfg"));
    // The fixture's own unnamed program plays no part here.
    red_ = ProgramHandle();
  }

  // Counts are compared as a whole, and the defaulted operator== lets ASSERT_EQ do that.
  struct Counts {
    size_t pipelines = 0;
    size_t programs = 0;
    size_t modules = 0;
    bool operator==(const Counts&) const = default;
  };
  // Module and program counts come from the shader manager's statistics text, read in that order.
  // If the text does not match, the scan check fails and those counts stay 0.
  Counts Now() const {
    Counts counts;
    counts.pipelines = pipelines_->GraphicsPipelineCount();
    EXPECT_EQ(std::sscanf(shaders_->Statistics().c_str(), "Loaded Modules: %zu\nLoaded Programs: %zu", &counts.modules,
                          &counts.programs),
              2);
    return counts;
  }
  // What the engine does at the start of a frame.
  void BeginFrame(uint64_t frame, uint64_t completed) {
    // Tells the timeline which frame is starting and which one has completed, then has every
    // registered manager collect. The counts are read right after this.
    bins_.Timeline().BeginFrame(frame, completed);
    bins_.CollectAll();
  }
  // Rewrites the fragment source with a newer time and reloads, which replaces the "Solid"
  // program.
  void EditFragment(const char* text, int64_t milliseconds) {
    folder_.Write("solid.frag", text);
    folder_.SetTime("solid.frag", milliseconds);
    shaders_->ReloadChanged();
  }

  ShaderTestFolder folder_;
  GarbageBins bins_;
};

// kFirst is 10 so that frame - 2 never wraps: the first frame reports frame 8 as completed.
TEST_F(PipelineCollectionTest, HundredReloadsOfADrawnProgramLeaveTheObjectCountsFlat) {
  constexpr uint64_t kFirst = 10;
  std::vector<Counts> counts;
  for (uint64_t frame = kFirst; frame < kFirst + 100; ++frame) {
    // Two frames in flight: the one two back has finished.
    BeginFrame(frame, frame - 2);
    const GraphicsPipelineDescription description = DrawableDescription(shaders_->GetProgram("Solid"));
    VulkanPipeline* pipeline = pipelines_->GetGraphicsPipeline(description);
    ASSERT_NE(pipeline, nullptr);
    // Colours alternate because each frame edits the source to the other colour. Frame 10 draws
    // red and switches to blue, and frame 11 draws blue and switches back.
    const bool red = (frame - kFirst) % 2 == 0;
    ASSERT_EQ(Draw(*pipeline, description.renderPass), red ? kRedPixel : kBluePixel) << frame;
    // Saved 100 ms apart, quicker than anyone types.
    EditFragment(red ? kBlue : kRed, static_cast<int64_t>(frame) * 100);
    counts.push_back(Now());
  }
  // After the frames in flight are used up, every frame leaves as much behind as the one before.
  for (size_t i = 3; i < counts.size(); ++i) ASSERT_EQ(counts[i], counts[3]) << i;
  // A small fixed ceiling on the steady state, covering the current objects plus those of frames
  // still in flight.
  EXPECT_LE(counts.back().pipelines, 3u);
  EXPECT_LE(counts.back().programs, 4u);
  // Once everything has finished, only the current program and its two modules are left; the next frame
  // makes its pipeline.
  bins_.Timeline().FinishAll();
  bins_.CollectAll();
  bins_.CollectAll();
  // Counts are listed as pipelines, programs, modules: no pipeline, the current "Solid" program,
  // and its vertex and fragment modules.
  EXPECT_EQ(Now(), (Counts{0, 1, 2}));
  const GraphicsPipelineDescription description = DrawableDescription(shaders_->GetProgram("Solid"));
  VulkanPipeline* pipeline = pipelines_->GetGraphicsPipeline(description);
  ASSERT_NE(pipeline, nullptr);
  // The last frame, 109, drew blue and switched the source back to red, so the current program
  // draws red.
  EXPECT_EQ(Draw(*pipeline, description.renderPass), kRedPixel);
  bins_.CollectAll();
  // The new pipeline survives a collection because its program is still the current one.
  EXPECT_EQ(Now(), (Counts{1, 1, 2}));
}

// One reload with frames run by hand: the old pipeline stays valid while frame 10 is unfinished
// and goes once it has finished.
TEST_F(PipelineCollectionTest, ReplacedPipelineLivesUntilTheFramesThatUsedItHaveFinished) {
  BeginFrame(10, 9);
  GraphicsPipelineDescription before = DrawableDescription(shaders_->GetProgram("Solid"));
  VulkanPipeline* old = pipelines_->GetGraphicsPipeline(before);
  ASSERT_NE(old, nullptr);
  const RenderPassDescription pass = before.renderPass;
  EXPECT_EQ(Draw(*old, pass), kRedPixel);
  // Nothing outside the managers holds the old program any more, only the running frame uses it.
  before = GraphicsPipelineDescription();
  EditFragment(kBlue, 5000);

  // Frame 10 is still running, so the old pipeline has to remain drawable next to the new one.
  BeginFrame(11, 9);
  const GraphicsPipelineDescription after = DrawableDescription(shaders_->GetProgram("Solid"));
  VulkanPipeline* current = pipelines_->GetGraphicsPipeline(after);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(pipelines_->GraphicsPipelineCount(), 2u);
  EXPECT_EQ(Draw(*old, pass), kRedPixel);
  EXPECT_EQ(Draw(*current, pass), kBluePixel);

  // Frame 10 has finished: its pipeline goes, and its program and module with the next collection.
  BeginFrame(12, 10);
  // One pipeline, both programs, and three modules: the unchanged vertex module plus the old and
  // new fragment modules.
  EXPECT_EQ(Now(), (Counts{1, 2, 3}));
  BeginFrame(13, 11);
  // This second collection frees the old program and its fragment module.
  EXPECT_EQ(Now(), (Counts{1, 1, 2}));
  // The current pipeline was not touched by these collections.
  EXPECT_EQ(pipelines_->GetGraphicsPipeline(after), current);

  // A pipeline of a program somebody holds stays however old its frame, and goes once they let go.
  ProgramHandle unnamed = shaders_->CreateProgram(kFullScreen, kRed);
  ASSERT_NE(pipelines_->GetGraphicsPipeline(DrawableDescription(unnamed)), nullptr);
  // Many frames later, its pipeline is still there because the handle is still held.
  BeginFrame(20, 19);
  EXPECT_EQ(pipelines_->GraphicsPipelineCount(), 2u);
  unnamed = ProgramHandle();
  BeginFrame(21, 20);
  // Once the handle is released, the next collection removes that pipeline.
  EXPECT_EQ(pipelines_->GraphicsPipelineCount(), 1u);
}

// Both a handle from another table and a default handle must produce no pipeline, the same error,
// and no timing entry.
TEST_F(PipelineManagerTest, MissingProgramGivesNoPipelineAndIsNotTimed) {
  // A handle the shader manager never issued (its table holds one program, in slot 0), and an invalid one.
  HandleTable<int, ProgramHandle> elsewhere;
  ProgramHandle foreign;
  // Three inserts, so the handle taken from the other table does not refer to slot 0, which is the
  // shader manager's one program.
  for (int i = 0; i < 3; ++i) foreign = elsewhere.Insert(std::make_unique<int>(i));
  for (const ProgramHandle& program : {foreign, ProgramHandle()}) {
    log_.Clear();
    // Starts from a valid description so that only the program is wrong.
    GraphicsPipelineDescription description = BaseDescription(red_);
    description.program = program;
    EXPECT_EQ(pipelines_->GetGraphicsPipeline(description), nullptr);
    EXPECT_EQ(log_.LevelledLines(), (std::vector<std::string>{"ERRR: Cannot create graphics pipeline, shader program "
                                                              "is not present in ShaderManager."}));
  }
  EXPECT_EQ(pipelines_->GraphicsPipelineCount(), 0u);
  // Failed requests leave the statistics exactly as they were at the start, with no timing line.
  EXPECT_EQ(pipelines_->Statistics(), "Graphic Pipeline Count: 0\nCompute Pipeline Count: 0");
}

// Caching refuses a directory path with or without a trailing slash, accepts a file only once, and
// writes that file when the manager is destroyed.
TEST_F(PipelineManagerTest, CachingIsSetUpOnceFromAFileAndSavedOnDestruction) {
  ShaderTestFolder folder;
  // folder.Path() ends in a separator; cutting it off also tests the plain directory name.
  const std::string directoryWithoutSlash = folder.Path().substr(0, folder.Path().size() - 1);
  for (const std::string& path : {folder.Path(), directoryWithoutSlash}) {
    log_.Clear();
    EXPECT_FALSE(pipelines_->SetupCaching(path)) << path;
    EXPECT_EQ(log_.LevelledLines(),
              (std::vector<std::string>{
                  "INFO: Setting up PipelineManager caching.",
                  "ERRR: Failed setting up PipelineManager caching, cacheFile must not be a directory."}));
    // A refused set-up leaves the manager without a cache.
    EXPECT_EQ(pipelines_->Cache(), nullptr);
  }

  // The file does not exist yet; set-up is still expected to succeed.
  const std::string cacheFile = folder.Path() + "PipelineCache.bin";
  log_.Clear();
  ASSERT_TRUE(pipelines_->SetupCaching(cacheFile));
  std::vector<std::string> lines = log_.LevelledLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "INFO: Setting up PipelineManager caching.");
  // The cache's own lines are nested one level deeper.
  EXPECT_EQ(lines[1].rfind("INFO:   Creating VulkanPipelineCache for file '" + cacheFile + "'.", 0), 0u) << lines[1];
  EXPECT_EQ(lines.back(), "INFO: Successfully set up PipelineManager caching.");
  const VulkanPipelineCache* cache = pipelines_->Cache();
  ASSERT_NE(cache, nullptr);

  log_.Clear();
  // A second set-up is refused even for a different file, and the first cache is kept.
  EXPECT_FALSE(pipelines_->SetupCaching(folder.Path() + "Other.bin"));
  EXPECT_EQ(log_.LevelledLines(),
            (std::vector<std::string>{"INFO: Setting up PipelineManager caching.",
                                      "ERRR: Failed setting up PipelineManager caching, caching was already set up."}));
  EXPECT_EQ(pipelines_->Cache(), cache);

  // Pipelines go through the cache, which is written out when the manager goes.
  ASSERT_NE(pipelines_->GetGraphicsPipeline(BaseDescription(red_)), nullptr);
  // Destroying the manager writes the cache file. The refused second file is never created.
  pipelines_.reset();
  EXPECT_TRUE(std::filesystem::exists(cacheFile));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "Other.bin"));
}

}  // namespace
}  // namespace vorn
