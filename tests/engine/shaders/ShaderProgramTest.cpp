// Programs from real compiled modules: descriptor bindings per set, push-constant ranges, vertex inputs,
// the limits that refuse a program, and the tool programs drawing through a Vulkan pipeline.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/shaders/ShaderBinEmbeddedVkTools.h"
#include "engine/shaders/ShaderCompiler.h"
#include "engine/shaders/ShaderLibrary.h"
#include "engine/shaders/ShaderModuleTable.h"
#include "engine/shaders/ShaderProgram.h"
#include "engine/shaders/ShaderStage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/VulkanFixture.h"
#include "vulkan/VulkanFramebuffer.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanPipeline.h"
#include "vulkan/VulkanPipelineBuilder.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanStagingBuffer.h"

namespace vorn {
namespace {

using Stage = vk::ShaderStageFlagBits;
using Type = vk::DescriptorType;
// Stage mask carried by every push-constant range that ShaderProgram reports in these tests,
// whatever stages actually read the block. The expected ranges and the pushConstants call below
// use it so they match the pipeline layout.
constexpr vk::ShaderStageFlags kAll = vk::ShaderStageFlags(0x7FFFFFFFu);

// Comparable copy of a reflected vk::DescriptorSetLayoutBinding without its immutable-sampler
// pointer, so whole sets can be checked with ==.
struct Binding {
  uint32_t binding;
  Type type;
  uint32_t count;
  vk::ShaderStageFlags stages;
  bool operator==(const Binding&) const = default;
};
using Sets = std::vector<std::vector<Binding>>;
using Ranges = std::vector<vk::PushConstantRange>;

// Copies Sets() set by set and binding by binding, keeping the order the program reports. On the
// way it checks that no binding carries immutable samplers.
Sets SetsOf(const ShaderProgram& program) {
  Sets sets;
  for (const auto& set : program.Sets()) {
    sets.emplace_back();
    for (const vk::DescriptorSetLayoutBinding& b : set) {
      sets.back().push_back({b.binding, b.descriptorType, b.descriptorCount, b.stageFlags});
      EXPECT_EQ(b.pImmutableSamplers, nullptr);
    }
  }
  return sets;
}

// Compiles GLSL straight through ShaderCompiler into a module table the fixture owns and links
// with ShaderProgram::Create, with no ShaderManager in between.
class ShaderProgramTest : public VulkanFixture {
 protected:
  // Modules go before the fixture's device does.
  void TearDown() override {
    // By now each test body has released its programs and handles, so this removes every module
    // nothing else holds, while the device still exists.
    modules_.EraseUnreferenced();
    VulkanFixture::TearDown();
  }
  // Returns an invalid handle when compilation fails; callers test IsValid before linking.
  ModuleHandle Module(uint32_t stage, const std::string& source) {
    return ShaderCompiler::CreateModule(Device(), stage, source, library_, modules_);
  }
  std::unique_ptr<ShaderProgram> Program(const std::string& vertex, const std::string& fragment) {
    const ModuleHandle v = Module(ShaderStage::kVertex, vertex);
    const ModuleHandle f = Module(ShaderStage::kFragment, fragment);
    // If either stage fails, the result is nullptr and no link is tried; the program's modules are
    // given as vertex then fragment.
    if (!v.IsValid() || !f.IsValid()) return nullptr;
    return ShaderProgram::Create(Device(), modules_, {v, f});
  }
  // Follows the tool bin's own description: it takes the program's module names in listed order
  // and loads each as source with its stage, then compiles it here. An unknown program or module
  // name gives nullptr.
  std::unique_ptr<ShaderProgram> ToolProgram(const std::string& name) {
    const std::optional<ShaderProgramInfo> info = tools_.FindProgram(name);
    if (!info) return nullptr;
    std::vector<ModuleHandle> handles;
    for (const std::string& module : info->modules) {
      const std::optional<ShaderModuleSource> source = tools_.LoadModule(module);
      if (!source) return nullptr;
      handles.push_back(Module(source->stage, source->source));
    }
    return ShaderProgram::Create(Device(), modules_, handles);
  }
  // A pipeline layout from the program's reflection must satisfy the validation layer.
  void ExpectValidPipelineLayout(const ShaderProgram& program) {
    // Uses the reflected set layouts and push-constant ranges as given. The layout is destroyed
    // right after creation succeeds, since only whether it is accepted is tested.
    const vk::PipelineLayoutCreateInfo info({}, program.SetLayouts(), program.PushConstantRanges());
    vk::PipelineLayout layout;
    ASSERT_EQ(Device().Handle().createPipelineLayout(&info, nullptr, &layout), vk::Result::eSuccess);
    Device().Handle().destroyPipelineLayout(layout);
  }

  ShaderLibrary library_;
  ShaderModuleTable modules_;
  ShaderBinEmbeddedVkTools tools_;
};

// Shaders with no descriptors, push constants or vertex inputs, so a case can vary one stage while
// the other adds nothing to reflection.
constexpr const char* kPlainVertex = "#version 450\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char* kPlainFragment =
    "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n";

TEST_F(ShaderProgramTest, ToolProgramsReflectTheirInterfaces) {
  // One set holding a single combined image sampler at binding 0, seen by the fragment stage only.
  const Sets oneSampler = {{{0, Type::eCombinedImageSampler, 1, Stage::eFragment}}};
  const vk::Format vec2 = vk::Format::eR32G32Sfloat;
  struct Case {
    const char* name;
    Sets sets;
    Ranges ranges;
    std::vector<std::pair<uint32_t, vk::Format>> inputs;
  };
  // Vertex and fragment stages read adjacent parts of one block, so each program gets one range.
  const Case cases[] = {
      {"VORN_FILL_POINTS", {}, {{kAll, 0, 92}}, {{0, vec2}}},
      {"VORN_FILL_LINES", {}, {{kAll, 0, 88}}, {{0, vec2}}},
      {"VORN_FILL_TRIANGLES", {}, {{kAll, 0, 80}}, {{0, vec2}}},
      {"VORN_DRAW_TEXT", oneSampler, {{kAll, 0, 80}}, {{0, vk::Format::eR32G32B32A32Sint}, {2, vec2}}},
      {"VORN_DRAW_IMAGE", oneSampler, {{kAll, 0, 80}}, {}},
      {"VORN_FULL_SCREEN_TEXTURED", oneSampler, {}, {}},
  };
  // Beyond the table, each tool program must have exactly two modules and one set layout per
  // reflected set. Inputs are compared as (location, format) pairs in the order VertexInputs gives
  // them.
  for (const Case& c : cases) {
    const std::unique_ptr<ShaderProgram> program = ToolProgram(c.name);
    ASSERT_NE(program, nullptr) << c.name;
    EXPECT_EQ(program->Modules().size(), 2u);
    EXPECT_EQ(SetsOf(*program), c.sets) << c.name;
    EXPECT_EQ(program->SetLayouts().size(), c.sets.size()) << c.name;
    EXPECT_EQ(program->PushConstantRanges(), c.ranges) << c.name;
    std::vector<std::pair<uint32_t, vk::Format>> inputs;
    for (const ShaderVertexInput& input : program->VertexInputs()) inputs.emplace_back(input.location, input.format);
    EXPECT_EQ(inputs, c.inputs) << c.name;
    ExpectValidPipelineLayout(*program);
  }
}

TEST_F(ShaderProgramTest, BindingsCollectTypesCountsAndStagesPerSet) {
  // Set 1 only: set 0 exists with no bindings. The shared sampler is seen by both stages.
  const std::unique_ptr<ShaderProgram> program = Program(R"(#version 450
layout(set = 1, binding = 3) uniform sampler2D sharedMap;
layout(set = 1, binding = 0) uniform Camera { mat4 viewProjection; } camera;
layout(location = 0) in vec3 aPosition;
layout(location = 1) in uvec2 aIds;
layout(location = 4) in float aWeight;
void main() { gl_Position = camera.viewProjection * vec4(aPosition, aWeight) + textureLod(sharedMap, vec2(aIds), 0.0); }
)",
                                                         R"(#version 450
layout(set = 1, binding = 3) uniform sampler2D sharedMap;
layout(set = 1, binding = 1) buffer Values { float values[]; };
layout(set = 2, binding = 0) uniform sampler2D layers[3];
layout(location = 0) out vec4 c;
void main() { c = texture(sharedMap, vec2(values[0])) + texture(layers[2], vec2(0.5)); }
)");
  // Set 0 is kept as an empty list so a set's index in Sets() equals its set number. Binding 3
  // appears once, with the stage bits of both modules joined.
  ASSERT_NE(program, nullptr);
  const Sets expected = {
      {},
      {{0, Type::eUniformBuffer, 1, Stage::eVertex},
       {3, Type::eCombinedImageSampler, 1, Stage::eVertex | Stage::eFragment},
       {1, Type::eStorageBuffer, 1, Stage::eFragment}},
      {{0, Type::eCombinedImageSampler, 3, Stage::eFragment}},
  };
  EXPECT_EQ(SetsOf(*program), expected);
  // There are three layouts, the empty set 0 included, since a pipeline layout addresses sets by
  // position.
  EXPECT_EQ(program->SetLayouts().size(), 3u);
  EXPECT_TRUE(program->PushConstantRanges().empty());
  // Inputs are sorted by location before comparing, so the check does not depend on reflection
  // order. Location 4 is kept as declared even though locations 2 and 3 are unused.
  std::vector<std::tuple<std::string, uint32_t, vk::Format>> inputs;
  for (const ShaderVertexInput& input : program->VertexInputs())
    inputs.emplace_back(input.name, input.location, input.format);
  std::sort(inputs.begin(), inputs.end(), [](const auto& a, const auto& b) { return std::get<1>(a) < std::get<1>(b); });
  EXPECT_EQ(inputs,
            (std::vector<std::tuple<std::string, uint32_t, vk::Format>>{{"aPosition", 0, vk::Format::eR32G32B32Sfloat},
                                                                        {"aIds", 1, vk::Format::eR32G32Uint},
                                                                        {"aWeight", 4, vk::Format::eR32Sfloat}}));
  ExpectValidPipelineLayout(*program);
}

// Passes bind the sets a shader declares; a layout that lost a binding the current code does not read
// would make those binds invalid. Reflection therefore sees declarations, read or not.
TEST_F(ShaderProgramTest, DeclaredResourcesAreReflectedEvenWhenUnread) {
  // The fragment shader reads only "used"; "unread" and the Unread block must still appear, in set
  // 0 and set 1.
  const std::unique_ptr<ShaderProgram> program = Program(kPlainVertex, R"(#version 450
layout(set = 0, binding = 0) uniform sampler2D used;
layout(set = 0, binding = 1) uniform sampler2D unread;
layout(set = 1, binding = 0) uniform Unread { vec4 v; } unreadBlock;
layout(location = 0) out vec4 c;
void main() { c = texture(used, vec2(0.5)); }
)");
  ASSERT_NE(program, nullptr);
  const Sets expected = {
      {{0, Type::eCombinedImageSampler, 1, Stage::eFragment}, {1, Type::eCombinedImageSampler, 1, Stage::eFragment}},
      {{0, Type::eUniformBuffer, 1, Stage::eFragment}},
  };
  EXPECT_EQ(SetsOf(*program), expected);
  ExpectValidPipelineLayout(*program);
}

// A block of 144 bytes: a mat4, then vec4s at 64, 80, 96, 112 and 128.
std::string BlockReading(const std::string& expression) {
  // The fragment output is the given expression, so only the members it names are read, while the
  // block layout stays the same for every case.
  return "#version 450\nlayout(push_constant, std430) uniform PushConstants {\n  mat4 transform;\n  vec4 color;\n"
         "  vec4 tint;\n  vec4 third;\n  vec4 last;\n  vec4 beyond;\n} constants;\n"
         "layout(location = 0) out vec4 c;\nvoid main() { c = " +
         expression + "; }\n";
}

TEST_F(ShaderProgramTest, PushConstantRangesCoverWhatTheStagesRead) {
  struct Case {
    const char* vertexReads;  // null: the vertex stage reads no push constants
    const char* fragmentReads;
    Ranges expected;
  };
  // Each expected range runs from the first byte read to the last. For example, transform[0] plus
  // color covers bytes 0 to 80, giving offset 0 and size 80; transform[0] (0 to 16) with tint (80
  // to 96) spans the gap to give offset 0 and size 96.
  const Case cases[] = {
      {nullptr, "constants.color", {{kAll, 64, 16}}},
      {nullptr, "constants.transform[0] + constants.color", {{kAll, 0, 80}}},
      // Both stages read the same member: still one range for all stages.
      {"constants.color", "constants.color", {{kAll, 64, 16}}},
      // The stages read parts with a gap between them; Vulkan allows each stage in one range only.
      {"constants.transform[0]", "constants.tint", {{kAll, 0, 96}}},
      {nullptr, "constants.third + constants.beyond", {{kAll, 96, 48}}},
  };
  for (const Case& c : cases) {
    // The vertex block declares only the first three members with the same std430 layout, so its
    // offsets match those of BlockReading's block.
    const std::string vertex =
        c.vertexReads ? "#version 450\nlayout(push_constant, std430) uniform PushConstants {\n  mat4 transform;\n"
                        "  vec4 color;\n  vec4 tint;\n} constants;\nvoid main() { gl_Position = " +
                            std::string(c.vertexReads) + "; }\n"
                      : std::string(kPlainVertex);
    LogCapture log;
    const std::unique_ptr<ShaderProgram> program = Program(vertex, BlockReading(c.fragmentReads));
    // The failing case is picked by where its expected range ends. third plus beyond runs from 96
    // to 144, past the limit, so that program must be refused and only the too-large message
    // logged.
    if (c.expected[0].offset + c.expected[0].size > ShaderProgram::kMaxPushConstantBytes) {
      EXPECT_EQ(program, nullptr) << c.fragmentReads;
      EXPECT_EQ(log.LevelledLines(),
                std::vector<std::string>{
                    "ERRR: Failed creating ShaderProgram, the shader's PushConstants structure is too large."});
      continue;
    }
    ASSERT_NE(program, nullptr) << c.fragmentReads;
    EXPECT_EQ(program->PushConstantRanges(), c.expected) << c.fragmentReads;
    ExpectValidPipelineLayout(*program);
  }
}

TEST_F(ShaderProgramTest, PushConstantsMayEndExactlyAtTheLimit) {
  // The same block read up to byte 128 is accepted; up to 144 it is not.
  const std::unique_ptr<ShaderProgram> atLimit = Program(kPlainVertex, BlockReading("constants.last"));
  ASSERT_NE(atLimit, nullptr);
  // "last" alone spans bytes 112 to 128, reported as offset 112 and size 16, ending right at the
  // limit.
  EXPECT_EQ(atLimit->PushConstantRanges(), (Ranges{{kAll, 112, 16}}));
  LogCapture log;
  EXPECT_EQ(Program(kPlainVertex, BlockReading("constants.beyond")), nullptr);
  EXPECT_TRUE(
      log.Contains(LogError, "Failed creating ShaderProgram, the shader's PushConstants structure is too large."));
}

// MergeRanges joins ranges with equal stage masks into one span from the lowest offset to the
// highest end, whatever their input order and even across a gap: vertex 0+4 and 16+16 become 0+32.
// Ranges with different masks stay apart even when adjacent, and an empty list stays empty.
TEST_F(ShaderProgramTest, MergeJoinsOnlyRangesOfEqualStages) {
  const vk::ShaderStageFlags vertex = Stage::eVertex;
  const vk::ShaderStageFlags fragment = Stage::eFragment;
  struct Case {
    Ranges in;
    Ranges out;
  };
  const Case cases[] = {
      {{{kAll, 0, 64}, {kAll, 64, 16}, {kAll, 80, 8}}, {{kAll, 0, 88}}},
      {{{kAll, 80, 8}, {kAll, 0, 64}, {kAll, 64, 16}}, {{kAll, 0, 88}}},
      {{{vertex, 0, 64}, {fragment, 64, 16}}, {{vertex, 0, 64}, {fragment, 64, 16}}},
      {{{vertex, 16, 16}, {fragment, 0, 4}, {vertex, 0, 4}}, {{vertex, 0, 32}, {fragment, 0, 4}}},
      {{}, {}},
  };
  // Each case is copied because MergeRanges rewrites its argument in place.
  for (Case c : cases) {
    ShaderProgram::MergeRanges(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST_F(ShaderProgramTest, MissingModulesAndEmptyListsMakeNoProgram) {
  // An empty module list gives no program.
  EXPECT_EQ(ShaderProgram::Create(Device(), modules_, {}), nullptr);
  ModuleHandle erased = Module(ShaderStage::kFragment, kPlainFragment);
  const ModuleHandle vertex = Module(ShaderStage::kVertex, kPlainVertex);
  // The table entry is removed while the handle is still held, so at link time the handle refers
  // to nothing.
  modules_.Erase(erased);
  LogCapture log;
  EXPECT_EQ(ShaderProgram::Create(Device(), modules_, {vertex, erased}), nullptr);
  EXPECT_EQ(log.LevelledLines(),
            std::vector<std::string>{"ERRR: Failed creating ShaderProgram, shader module was not found."});
}

// A live program counts as a reference to its modules. While it exists, EraseUnreferenced removes
// none of them; after reset it removes both, hence the count of 2.
TEST_F(ShaderProgramTest, ProgramKeepsItsModulesAlive) {
  std::unique_ptr<ShaderProgram> program = Program(kPlainVertex, kPlainFragment);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(modules_.EraseUnreferenced(), 0u);
  program.reset();
  EXPECT_EQ(modules_.EraseUnreferenced(), 2u);
}

// Draws with the solid-colour tool program into an 8x8 RGBA8 image cleared to red, then copies the
// image into a host buffer. Every pixel is expected green, so the draw must cover the whole
// target.
TEST_F(ShaderProgramTest, SolidColourProgramDrawsThroughAPipeline) {
  constexpr uint32_t kSize = 8;
  const ModuleHandle vertex = Module(ShaderStage::kVertex, tools_.LoadModule("VORN_VS_FULL_SCREEN_QUAD")->source);
  const ModuleHandle fragment = Module(ShaderStage::kFragment, tools_.LoadModule("VORN_FS_SOLID_COLOR")->source);
  const std::unique_ptr<ShaderProgram> program = ShaderProgram::Create(Device(), modules_, {vertex, fragment});
  ASSERT_NE(program, nullptr);
  // The fragment colour sits at offset 64 with 16 bytes, which the pushConstants call below
  // writes.
  ASSERT_EQ(program->PushConstantRanges(), (Ranges{{kAll, 64, 16}}));

  ImageDescription imageDescription;
  imageDescription.format = VK_FORMAT_R8G8B8A8_UNORM;
  imageDescription.width = kSize;
  imageDescription.height = kSize;
  auto image = VulkanImage::Create(Device(), imageDescription);
  // kSize * kSize * 4 = 256 bytes, 4 bytes for each RGBA8 texel.
  auto readback = VulkanStagingBuffer::Create(Device(), kSize * kSize * 4);
  ASSERT_TRUE(image && readback);
  RenderPassDescription passDescription;
  // The pass clears on load and leaves the image in transfer-source layout, the layout the copy
  // below names.
  passDescription.colour = {
      {vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eTransferSrcOptimal, vk::AttachmentLoadOp::eClear}};
  auto renderPass = VulkanRenderPass::Create(Device(), passDescription);
  ASSERT_NE(renderPass, nullptr);
  auto framebuffer = VulkanFramebuffer::Create(
      Device(), *renderPass, FramebufferDescription{kSize, kSize, passDescription, {image->View()}, {}});
  ASSERT_NE(framebuffer, nullptr);
  VulkanPipelineBuilder builder(Device());
  builder.AddShaderStage(Stage::eVertex, *modules_.Find(vertex));
  builder.AddShaderStage(Stage::eFragment, *modules_.Find(fragment));
  builder.SetRenderState(RenderState{}, 1);
  builder.SetDescriptorSetLayouts(program->SetLayouts());
  builder.SetPushConstantRanges(program->PushConstantRanges());
  auto pipeline = builder.Create(*renderPass, nullptr);
  ASSERT_NE(pipeline, nullptr);

  const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  ASSERT_TRUE(RunCommands([&](vk::CommandBuffer commands) {
    const vk::ClearValue clear(vk::ClearColorValue(std::array<float, 4>{1, 0, 0, 1}));
    commands.beginRenderPass(
        vk::RenderPassBeginInfo(renderPass->Handle(), framebuffer->Handle(), vk::Rect2D({0, 0}, {kSize, kSize}), clear),
        vk::SubpassContents::eInline);
    commands.bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline->Handle());
    const vk::Viewport viewport(0, 0, float(kSize), float(kSize), 0, 1);
    const vk::Rect2D scissor({0, 0}, {kSize, kSize});
    commands.setViewport(0, 1, &viewport);
    commands.setScissor(0, 1, &scissor);
    // Four floats, 16 bytes, are written at offset 64 with the same stage mask as the program's
    // range.
    commands.pushConstants(pipeline->Layout(), kAll, 64, sizeof(colour), colour);
    // No vertex buffer is bound; six vertices are drawn in one instance.
    commands.draw(6, 1, 0, 0);
    commands.endRenderPass();
    // Makes the render pass's colour writes visible to the transfer read before the copy.
    const vk::MemoryBarrier written(vk::AccessFlagBits::eColorAttachmentWrite | vk::AccessFlagBits::eMemoryWrite,
                                    vk::AccessFlagBits::eTransferRead);
    commands.pipelineBarrier(vk::PipelineStageFlagBits::eAllCommands, vk::PipelineStageFlagBits::eTransfer, {}, 1,
                             &written, 0, nullptr, 0, nullptr);
    const vk::BufferImageCopy region(0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1),
                                     {0, 0, 0}, {kSize, kSize, 1});
    commands.copyImageToBuffer(image->Handle(), vk::ImageLayout::eTransferSrcOptimal, readback->Handle(), 1, &region);
    // Makes the copied bytes visible to host reads of the mapped buffer.
    const vk::MemoryBarrier toHost(vk::AccessFlagBits::eTransferWrite, vk::AccessFlagBits::eHostRead);
    commands.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eHost, {}, 1, &toHost, 0,
                             nullptr, 0, nullptr);
  }));
  // Invalidate before reading so the host view of the mapped memory reflects the device's writes.
  ASSERT_TRUE(readback->Invalidate(0, VK_WHOLE_SIZE));
  const auto* pixels = static_cast<const uint8_t*>(readback->Mapped());
  const uint8_t green[4] = {0, 255, 0, 255};
  // Green in RGBA8 UNORM is 0, 255, 0, 255; on a mismatch the pixel index is printed.
  for (uint32_t i = 0; i < kSize * kSize; ++i) ASSERT_EQ(std::memcmp(pixels + 4 * i, green, 4), 0) << i;
}

}  // namespace
}  // namespace vorn
