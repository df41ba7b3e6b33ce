// Whole frames recorded and submitted on the device: transient images, sampling between passes,
// imported outputs read back, culled passes, uploaded inputs and the renderer's binding errors.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/managers/BufferManager.h"
#include "engine/managers/ImageManager.h"
#include "engine/managers/PipelineManager.h"
#include "engine/managers/SyncManager.h"
#include "engine/managers/TransientAllocator.h"
#include "engine/shaders/ShaderBinEmbeddedVkTools.h"
#include "engine/shaders/ShaderManager.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/PassBuilder.h"
#include "graph/PassCommandBuffer.h"
#include "graph/RenderPass.h"
#include "graph/RenderPassRenderer.h"
#include "graph/VulkanFrameGraphDevice.h"
#include "tests/support/ManagerFixture.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanQueue.h"
#include "vulkan/VulkanSemaphore.h"
#include "vulkan/VulkanStagingBuffer.h"

namespace vorn {
namespace {

// Width and height of every frame-graph image here and of the read-back. A 16×16 RGBA image gives
// the 1024 bytes that ReadOutput copies.
constexpr uint32_t kSize = 16;
// ImageDescription holds its format as a plain number, so the Vulkan format is cast once here.
constexpr uint32_t kRgba = static_cast<uint32_t>(vk::Format::eR8G8B8A8Unorm);
using Pixel = std::array<uint8_t, 4>;

// Vertex shader for one oversized triangle made from three vertices and no vertex buffer. Indices
// 0, 1 and 2 give p = (0,0), (2,0) and (0,2), and so positions (-1,-1), (3,-1) and (-1,3), which
// cover the whole viewport at depth 0.0.
constexpr const char* kFullScreen =
    "#version 450\nvoid main() {\n"
    "  vec2 p = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);\n"
    "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n}\n";
// Fragment shader that writes the vec4 from push constants. As the block's first member under
// std430 it sits at offset 0, which matches the float[4] pushed in the semaphore test.
constexpr const char* kPushedColour =
    "#version 450\nlayout(push_constant, std430) uniform Constants { vec4 colour; } constants;\n"
    "layout(location = 0) out vec4 c;\nvoid main() { c = constants.colour; }\n";
// Fragment shader that writes opaque red, read back as {255, 0, 0, 255}.
constexpr const char* kRed =
    "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0, 0.0, 0.0, 1.0); }\n";

// Square 2D image in kRgba. Fields not set here keep ImageDescription's defaults.
ImageDescription Rgba(uint32_t size) {
  ImageDescription description;
  description.kind = ImageDescription::Image2D;
  description.width = size;
  description.height = size;
  description.format = kRgba;
  return description;
}

vk::ClearValue Colour(float r, float g, float b, float a) {
  return vk::ClearColorValue(std::array<float, 4>{r, g, b, a});
}

// A RenderPass built from two callables, so each test writes its passes inline. `renders` counts
// Render calls, which is how the tests see whether a pass was culled or skipped after a failure.
class FunctionPass : public RenderPass {
 public:
  using SetupFunction = std::function<void(PassBuilder&)>;
  using RenderFunction = std::function<void(RenderPassRenderer&)>;
  FunctionPass(SetupFunction setup, RenderFunction render) : setup_(std::move(setup)), render_(std::move(render)) {}
  void Setup(PassBuilder& builder, FrameBlackboard&) override { setup_(builder); }
  void Render(RenderPassRenderer& renderer, FrameBlackboard&) override {
    ++renders;
    // An empty render function is allowed. The pass then only contributes its clears, and the call
    // is still counted.
    if (render_) render_(renderer);
  }
  int renders = 0;

 private:
  SetupFunction setup_;
  RenderFunction render_;
};

class FrameExecuteTest : public ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    if (HasFatalFailure()) return;
    // Images are made through this factory so that failImages_ can make every later creation
    // return null. The failed-creation test depends on this.
    images_ = ImageManager::Create(Device(), bins_, [this](const VulkanDevice& device, const ImageDescription& d) {
      return failImages_ ? nullptr : VulkanImage::Create(device, d);
    });
    buffers_ = BufferManager::Create(Device(), bins_);
    sync_ = SyncManager::Create(Device(), bins_);
    shaders_ = std::make_unique<ShaderManager>(&Device());
    shaders_->AddBin(std::make_unique<ShaderBinEmbeddedVkTools>());
    pipelines_ = std::make_unique<PipelineManager>(Device(), *shaders_);
    // The transient allocator borrows the buffer and pipeline managers, so it is built after them
    // and released before them in DestroyManagers.
    allocator_ = std::make_unique<TransientAllocator>(Device(), *buffers_, *pipelines_);
    RendererManagers managers;
    managers.sync = sync_.get();
    managers.shaders = shaders_.get();
    managers.pipelines = pipelines_.get();
    managers.images = images_.get();
    managers.buffers = buffers_.get();
    // The frame graph device borrows every manager through `managers`. The graph then borrows this
    // device and the fixture's blackboard, so both must outlive graph_.
    device_ = std::make_unique<VulkanFrameGraphDevice>(Device(), managers, *allocator_);
    graph_ = std::make_unique<FrameGraph>(*device_, blackboard_);
    // Built-in textured program used by DrawTextured. SetUp stops here if the shader bin cannot
    // supply it.
    textured_ = shaders_->GetProgram("VORN_FULL_SCREEN_TEXTURED");
    ASSERT_TRUE(textured_.IsValid());
    // The 16×16 image that every test registers as its external output and reads back.
    output_ = images_->CreateImage(Rgba(kSize));
    ASSERT_TRUE(output_.IsValid());
  }
  void DestroyManagers() override {
    // Reset is called while the device and managers the graph uses still exist. The rest is torn
    // down in the reverse order of SetUp, each borrower before what it borrows.
    if (graph_) graph_->Reset();
    graph_.reset();
    device_.reset();
    output_ = ImageHandle();
    textured_ = ProgramHandle();
    allocator_.reset();
    pipelines_.reset();
    shaders_.reset();
    sync_.reset();
    buffers_.reset();
    images_.reset();
  }

  FrameGraphImage RegisterOutput() {
    // No render-done semaphore is given. The output is left in transfer-source layout on the
    // graphics family, the layout ReadOutput copies from.
    return graph_->RegisterExternalOutput(output_, nullptr, vk::ImageLayout::eTransferSrcOptimal,
                                          device_->GraphicsFamily(), 1.0f);
  }

  // Compiles, executes and waits for the frame's fence.
  bool RunFrame() {
    // Execute is skipped when Compile fails. Without a fence there is nothing to wait on, so that
    // also counts as a failure.
    if (!graph_->Compile() || !graph_->Execute()) return false;
    return device_->OutputFence() != nullptr && device_->OutputFence()->Wait();
  }

  // The output after the frame: it was left in transfer-source layout.
  std::vector<Pixel> ReadOutput() {
    // Host-visible buffer for 16 × 16 pixels × 4 bytes = 1024 bytes.
    const auto readback = VulkanStagingBuffer::Create(Device(), kSize * kSize * 4);
    const VulkanImage* image = images_->GetImage(output_);
    if (!readback || !image) return {};
    const bool ran = RunCommands([&](vk::CommandBuffer commands) {
      // Buffer offset 0 with row length and image height 0 means tightly packed rows. Pixel (x, y)
      // therefore lands at byte 4 × (y × 16 + x).
      const vk::BufferImageCopy region(0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1),
                                       {0, 0, 0}, {kSize, kSize, 1});
      commands.copyImageToBuffer(image->Handle(), vk::ImageLayout::eTransferSrcOptimal, readback->Handle(), 1, &region);
      // Makes the copy's writes visible to the host before the mapped bytes are read below.
      const vk::MemoryBarrier toHost(vk::AccessFlagBits::eTransferWrite, vk::AccessFlagBits::eHostRead);
      commands.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eHost, {}, 1, &toHost,
                               0, nullptr, 0, nullptr);
    });
    // Invalidate covers memory that is not host-coherent. Any failure returns an empty vector,
    // which ExpectAll rejects by its size.
    if (!ran || !readback->Invalidate(0, VK_WHOLE_SIZE)) return {};
    const auto* bytes = static_cast<const uint8_t*>(readback->Mapped());
    std::vector<Pixel> pixels(kSize * kSize);
    // Bytes are taken in R, G, B, A order, matching the R8G8B8A8 format. Index i is y × 16 + x.
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
    return pixels;
  }

  // An engine image filled with one colour and left in shader-read layout, as an upload leaves it.
  ImageHandle UploadedImage(const Pixel& colour) {
    // 4×4 is enough for a single-colour source, since every sample returns the same colour.
    const ImageHandle handle = images_->CreateImage(Rgba(4));
    const auto staging = VulkanStagingBuffer::Create(Device(), 4 * 4 * 4);
    const VulkanImage* image = images_->GetImage(handle);
    if (!staging || !image) return {};
    auto* bytes = static_cast<uint8_t*>(staging->Mapped());
    // 16 pixels of 4 bytes each fill the 64-byte staging buffer.
    for (size_t i = 0; i < 16; ++i) std::copy(colour.begin(), colour.end(), bytes + 4 * i);
    // Flushes the host writes so the buffer-to-image copy sees them.
    if (!staging->Flush(0, VK_WHOLE_SIZE)) return {};
    const vk::ImageSubresourceRange range(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1);
    const bool ran = RunCommands([&](vk::CommandBuffer commands) {
      // Undefined as the old layout discards the image's contents. That is harmless here, because
      // the copy overwrites every texel.
      const vk::ImageMemoryBarrier toDst({}, vk::AccessFlagBits::eTransferWrite, vk::ImageLayout::eUndefined,
                                         vk::ImageLayout::eTransferDstOptimal, VK_QUEUE_FAMILY_IGNORED,
                                         VK_QUEUE_FAMILY_IGNORED, image->Handle(), range);
      commands.pipelineBarrier(vk::PipelineStageFlagBits::eTopOfPipe, vk::PipelineStageFlagBits::eTransfer, {}, 0,
                               nullptr, 0, nullptr, 1, &toDst);
      const vk::BufferImageCopy region(0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1),
                                       {0, 0, 0}, {4, 4, 1});
      commands.copyBufferToImage(staging->Handle(), image->Handle(), vk::ImageLayout::eTransferDstOptimal, 1, &region);
      // Ends in shader-read-only layout with the transfer writes visible to fragment shader reads.
      // This is the state an upload leaves the image in, and the two-frame test expects it back in
      // this state.
      const vk::ImageMemoryBarrier toRead(vk::AccessFlagBits::eTransferWrite, vk::AccessFlagBits::eShaderRead,
                                          vk::ImageLayout::eTransferDstOptimal, vk::ImageLayout::eShaderReadOnlyOptimal,
                                          VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, image->Handle(), range);
      commands.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eFragmentShader, {}, 0,
                               nullptr, 0, nullptr, 1, &toRead);
    });
    // An invalid handle tells the caller that the upload did not run.
    return ran ? handle : ImageHandle{};
  }

  // Samples `source`, one of the pass's inputs, over the whole output.
  FunctionPass::RenderFunction DrawTextured(FrameGraphImage* source) {
    // The image is captured by pointer because Setup assigns it after this lambda is built, so
    // dereferencing at render time reads this frame's handle. An ASSERT inside returns only from
    // this lambda.
    return [this, source](RenderPassRenderer& renderer) {
      ASSERT_TRUE(renderer.SetupPipeline(textured_, {}, RenderState{}));
      UniformSetDescription uniforms;
      uniforms.sets[0][0].kind = UniformBinding::Image;
      // Fills set 0, binding 0 with the engine image that GetInputImage resolves for this input in
      // this frame.
      uniforms.sets[0][0].image = renderer.GetInputImage(*source);
      ASSERT_TRUE(renderer.BindUniforms(uniforms));
      renderer.CommandBuffer().Handle().draw(6, 1, 0, 0);
    };
  }

  std::unique_ptr<ImageManager> images_;
  std::unique_ptr<BufferManager> buffers_;
  std::unique_ptr<SyncManager> sync_;
  std::unique_ptr<ShaderManager> shaders_;
  std::unique_ptr<PipelineManager> pipelines_;
  std::unique_ptr<TransientAllocator> allocator_;
  std::unique_ptr<VulkanFrameGraphDevice> device_;
  FrameBlackboard blackboard_;
  std::unique_ptr<FrameGraph> graph_;
  ProgramHandle textured_;
  ImageHandle output_;
  // Read by the image factory at creation time, so it affects only images created after it is set.
  bool failImages_ = false;
};

// ASSERT stops at the first wrong pixel, so a wrong frame reports one pixel instead of up to 256.
void ExpectAll(const std::vector<Pixel>& pixels, const Pixel& expected) {
  ASSERT_EQ(pixels.size(), kSize * kSize);
  for (size_t i = 0; i < pixels.size(); ++i) {
    ASSERT_EQ(pixels[i], expected) << "pixel " << i;
  }
}

TEST_F(FrameExecuteTest, ClearedTransientIsSampledIntoTheOutputAndTheUnusedPassIsNeverRecorded) {
  FrameGraphImage transient;
  // The render function is empty: the transient is only cleared to green, and the draw pass then
  // samples it.
  FunctionPass clear(
      [&](PassBuilder& builder) {
        transient =
            builder.CreateOutput(Rgba(kSize), Colour(0, 1, 0, 1), vk::PipelineStageFlagBits::eColorAttachmentOutput,
                                 vk::ImageLayout::eColorAttachmentOptimal);
      },
      {});
  // No pass reads this output, so compiling culls the pass. Its renders stay 0 and the warning
  // counts 1 pass.
  FunctionPass unused(
      [&](PassBuilder& builder) {
        builder.CreateOutput(Rgba(kSize), Colour(1, 0, 0, 1), vk::PipelineStageFlagBits::eColorAttachmentOutput,
                             vk::ImageLayout::eColorAttachmentOptimal);
      },
      {});
  const FrameGraphImage output = RegisterOutput();
  FunctionPass draw(
      [&](PassBuilder& builder) {
        builder.AddInput(transient, vk::PipelineStageFlagBits::eFragmentShader,
                         vk::ImageLayout::eShaderReadOnlyOptimal);
        // The blue clear is covered by the textured draw, so reading back green shows that the
        // transient's clear reached the output.
        builder.AddOutput(output, Colour(0, 0, 1, 1), vk::PipelineStageFlagBits::eColorAttachmentOutput);
      },
      DrawTextured(&transient));
  graph_->AddPass(clear);
  graph_->AddPass(unused);
  graph_->AddPass(draw);

  ASSERT_TRUE(RunFrame());
  EXPECT_TRUE(log_.Contains(LogWarning, "FrameGraph discarded 1 passes due to their output not being used."));
  EXPECT_EQ(clear.renders, 1);
  EXPECT_EQ(unused.renders, 0);
  EXPECT_EQ(draw.renders, 1);
  ExpectAll(ReadOutput(), Pixel{0, 255, 0, 255});
}

TEST_F(FrameExecuteTest, UploadedImageIsSampledAndKeptUntilReset) {
  const ImageHandle uploaded = UploadedImage(Pixel{255, 128, 0, 255});
  ASSERT_TRUE(uploaded.IsValid());
  // Two frames in a row: the image must come back in its starting layout for the second one.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    // Registered anew in each frame, after the previous frame's Reset.
    FrameGraphImage input = graph_->RegisterExternalInput(uploaded);
    ASSERT_FALSE(input.IsNull());
    const FrameGraphImage output = RegisterOutput();
    FunctionPass draw(
        [&](PassBuilder& builder) {
          builder.AddInput(input, vk::PipelineStageFlagBits::eFragmentShader, vk::ImageLayout::eShaderReadOnlyOptimal);
          // std::nullopt asks for no clear. The full-screen draw writes every pixel anyway.
          builder.AddOutput(output, std::nullopt, vk::PipelineStageFlagBits::eColorAttachmentOutput);
        },
        DrawTextured(&input));
    graph_->AddPass(draw);
    ASSERT_TRUE(RunFrame());
    ASSERT_EQ(graph_->Passes().size(), 1u);
    // The keeper holds exactly the sampled engine image and the bound program for the frame.
    EXPECT_EQ(graph_->Passes()[0].keeper.images, std::vector<ImageHandle>{uploaded});
    EXPECT_EQ(graph_->Passes()[0].keeper.programs, std::vector<ProgramHandle>{textured_});
    ExpectAll(ReadOutput(), Pixel{255, 128, 0, 255});
    // The second iteration runs on whatever state the first frame left the uploaded image in, so
    // sampling it again checks that it was returned as it started.
    graph_->Reset();
  }
}

// The depth output comes first in output order, is asked to clear to 0.0 and the pass transitions
// early; the scissor is set before the pipeline. A depth clear of 1.0 lets the depth-tested draw through.
TEST_F(FrameExecuteTest, DepthClearsToOneAndScissorSetBeforeThePipelineLimitsTheDraw) {
  const ProgramHandle red = shaders_->CreateProgram(kFullScreen, kRed);
  ASSERT_TRUE(red.IsValid());
  ImageDescription depthDescription = Rgba(kSize);
  // Same 16×16 size but a depth format, so this output serves as the pass's depth attachment.
  depthDescription.format = static_cast<uint32_t>(vk::Format::eD32Sfloat);
  FrameGraphImage colour;
  FunctionPass draw(
      [&](PassBuilder& builder) {
        // Created before the colour output, so it comes first in output order.
        builder.CreateOutput(
            depthDescription, vk::ClearDepthStencilValue(0.0f, 0),
            vk::PipelineStageFlagBits::eEarlyFragmentTests | vk::PipelineStageFlagBits::eLateFragmentTests,
            vk::ImageLayout::eDepthStencilAttachmentOptimal);
        colour =
            builder.CreateOutput(Rgba(kSize), Colour(0, 1, 0, 1), vk::PipelineStageFlagBits::eColorAttachmentOutput,
                                 vk::ImageLayout::eColorAttachmentOptimal);
      },
      [&](RenderPassRenderer& renderer) {
        // The scissor limits the draw to columns 0 to 7 of the 16, over all rows.
        renderer.SetScissor(0, 0, kSize / 2, kSize);
        RenderState state;
        // The triangle is at depth 0.0 and the compare is less, so fragments pass only where the
        // stored depth is above 0.0. The expected red left half needs that.
        state.depthTestEnable = 1;
        state.depthCompare = 1;  // less
        ASSERT_TRUE(renderer.SetupPipeline(red, {}, state));
        ASSERT_TRUE(renderer.BindUniforms(UniformSetDescription{}));
        renderer.CommandBuffer().Handle().draw(3, 1, 0, 0);
      });
  const FrameGraphImage output = RegisterOutput();
  FunctionPass copy(
      [&](PassBuilder& builder) {
        builder.AddInput(colour, vk::PipelineStageFlagBits::eFragmentShader, vk::ImageLayout::eShaderReadOnlyOptimal);
        builder.AddOutput(output, Colour(0, 0, 0, 1), vk::PipelineStageFlagBits::eColorAttachmentOutput);
      },
      DrawTextured(&colour));
  graph_->AddPass(draw);
  graph_->AddPass(copy);
  // Asks for the draw pass's transitions to be recorded ahead of it. This is checked below through
  // the first pass's earlyCommands.
  graph_->RequestEarlyTransitions(draw);

  ASSERT_TRUE(RunFrame());
  // Passes()[0] is the draw pass, since it was added first.
  ASSERT_TRUE(graph_->Passes()[0].earlyCommands != nullptr);
  const std::vector<Pixel> pixels = ReadOutput();
  ASSERT_EQ(pixels.size(), kSize * kSize);
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      // Columns below 8 are inside the scissor and drawn red. The rest keep the colour target's
      // green clear, copied to the output by the second pass.
      const Pixel expected = x < kSize / 2 ? Pixel{255, 0, 0, 255} : Pixel{0, 255, 0, 255};
      ASSERT_EQ(pixels[y * kSize + x], expected) << x << "," << y;
    }
  }
}

// A frame whose transient image cannot be made fails without submitting its fence; Reset must still
// return, and the next frame on the same graph renders.
TEST_F(FrameExecuteTest, FailedImageCreationFailsTheFrameAndTheNextFrameRenders) {
  // The failing frame comes first, so the second frame shows that the same graph and managers
  // still render afterwards.
  for (const bool fail : {true, false}) {
    SCOPED_TRACE(fail);
    // Images created from now on come back null, including the clear pass's transient.
    failImages_ = fail;
    // Clearing the log keeps the first frame's error from being seen by the second frame's check.
    log_.Clear();
    FrameGraphImage transient;
    FunctionPass clear(
        [&](PassBuilder& builder) {
          transient =
              builder.CreateOutput(Rgba(kSize), Colour(1, 1, 0, 1), vk::PipelineStageFlagBits::eColorAttachmentOutput,
                                   vk::ImageLayout::eColorAttachmentOptimal);
        },
        {});
    const FrameGraphImage output = RegisterOutput();
    FunctionPass draw(
        [&](PassBuilder& builder) {
          builder.AddInput(transient, vk::PipelineStageFlagBits::eFragmentShader,
                           vk::ImageLayout::eShaderReadOnlyOptimal);
          builder.AddOutput(output, std::nullopt, vk::PipelineStageFlagBits::eColorAttachmentOutput);
        },
        DrawTextured(&transient));
    graph_->AddPass(clear);
    graph_->AddPass(draw);
    // Compile succeeds even while image creation fails. The failure surfaces only in Execute.
    ASSERT_TRUE(graph_->Compile());
    EXPECT_EQ(graph_->Execute(), !fail);
    EXPECT_EQ(log_.Contains(LogError, "FrameGraph failed ensuring output image status. Failed creating new image."),
              fail);
    // The failed frame stops before the clear pass is rendered.
    EXPECT_EQ(clear.renders, fail ? 0 : 1);
    if (!fail) {
      // Only a successful frame has a fence to wait on.
      ASSERT_TRUE(device_->OutputFence()->Wait());
      ExpectAll(ReadOutput(), Pixel{255, 255, 0, 255});
    }
    // Reset must return even after a failed Execute, so that the next iteration starts on a usable
    // graph.
    graph_->Reset();
  }
}

// Two frames in a row: the first pass signals a semaphore the second waits on, the output signals its
// render-done semaphore, which the test waits on. A semaphore left signalled or waited on without a
// signal shows up in the second frame. The second pass pushes its colour.
TEST_F(FrameExecuteTest, PassSemaphoresAndRenderDoneAreSignalledAndPushConstantsReachTheShader) {
  const ProgramHandle solid = shaders_->CreateProgram(kFullScreen, kPushedColour);
  ASSERT_TRUE(solid.IsValid());
  // handoff is signalled by the first pass and waited on by the second, in every frame.
  const SemaphoreHandle handoff = sync_->CreateSemaphore();
  const SemaphoreHandle renderDoneHandle = sync_->CreateSemaphore();
  ASSERT_TRUE(handoff.IsValid() && renderDoneHandle.IsValid());
  // Given to the output registration so that it is signalled once the frame's output is done.
  VulkanSemaphore* renderDone = sync_->GetSemaphore(renderDoneHandle);
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    FrameGraphImage transient;
    FunctionPass first(
        [&](PassBuilder& builder) {
          transient =
              builder.CreateOutput(Rgba(kSize), Colour(0, 0, 0, 1), vk::PipelineStageFlagBits::eColorAttachmentOutput,
                                   vk::ImageLayout::eColorAttachmentOptimal);
          builder.AddSignalSemaphore(handoff);
        },
        {});
    // Unlike RegisterOutput, this passes renderDone as the semaphore to signal.
    const FrameGraphImage output = graph_->RegisterExternalOutput(
        output_, renderDone, vk::ImageLayout::eTransferSrcOptimal, device_->GraphicsFamily(), 1.0f);
    FunctionPass second(
        [&](PassBuilder& builder) {
          builder.AddInput(transient, vk::PipelineStageFlagBits::eFragmentShader,
                           vk::ImageLayout::eShaderReadOnlyOptimal);
          builder.AddOutput(output, std::nullopt, vk::PipelineStageFlagBits::eColorAttachmentOutput);
          builder.AddWaitSemaphore(handoff);
        },
        [&](RenderPassRenderer& renderer) {
          ASSERT_TRUE(renderer.SetupPipeline(solid, {}, RenderState{}));
          // 16 bytes, matching the shader's vec4. It is read back as {0, 255, 255, 255}.
          const float colour[4] = {0.0f, 1.0f, 1.0f, 1.0f};
          // No BindUniforms call is made, because kPushedColour declares no descriptor sets, only
          // push constants.
          renderer.PushConstants(colour, sizeof(colour));
          renderer.CommandBuffer().Handle().draw(3, 1, 0, 0);
        });
    graph_->AddPass(first);
    graph_->AddPass(second);
    ASSERT_TRUE(RunFrame());
    ExpectAll(ReadOutput(), Pixel{0, 255, 255, 255});
    // Consume the render-done signal as a presenter would.
    const vk::Semaphore waited = renderDone->Handle();
    const vk::PipelineStageFlags stage = vk::PipelineStageFlagBits::eAllCommands;
    const auto fence = VulkanFence::Create(Device());
    ASSERT_TRUE(fence);
    ASSERT_TRUE(
        device_->GraphicsQueue()->Submit(vk::SubmitInfo(1, &waited, &stage, 0, nullptr, 0, nullptr), fence.get()));
    ASSERT_TRUE(fence->Wait());
    graph_->Reset();
  }
}

// Each failing binding is tried inside one recorded pass; the pass then draws with a program without
// descriptor sets, binding an empty description, so the frame still shows the pass ran.
TEST_F(FrameExecuteTest, BindingFailuresReturnFalseWithTheirMessageAndBindNothing) {
  const ProgramHandle red = shaders_->CreateProgram(kFullScreen, kRed);
  ASSERT_TRUE(red.IsValid());
  // Prefix of each uniform-binding error. The vertex-buffer messages below are matched without it.
  const std::string prefix = "vorn::RenderPassRenderer::BindUniforms: ";
  using Fill = std::function<void(UniformSetDescription&)>;
  struct Case {
    const char* name;
    Fill fill;
    std::string message;
  };
  // Each case fills a fresh description with a binding kind but no resource, or leaves set 0
  // empty, so binding fails with the listed message.
  const std::vector<Case> cases = {
      {"no bindings for the program's set", [](UniformSetDescription&) {},
       prefix + "Failed binding uniforms, uniforms for some set(s) are missing."},
      {"bindings only in set 1", [](UniformSetDescription& d) { d.sets[1][0].kind = UniformBinding::Uniform; },
       prefix + "Failed binding uniforms, uniforms for some set(s) are missing."},
      {"unknown image", [](UniformSetDescription& d) { d.sets[0][0].kind = UniformBinding::Image; },
       prefix + "Failed binding uniforms, image was not found in ImageManager."},
      {"unknown uniform buffer", [](UniformSetDescription& d) { d.sets[0][0].kind = UniformBinding::Uniform; },
       prefix + "Failed binding uniforms, ubo was not found in BufferManager."},
      {"unknown streamed uniforms",
       [](UniformSetDescription& d) { d.sets[0][0].kind = UniformBinding::StreamedUniform; },
       prefix + "Failed binding streamed uniforms, buffer was not found in BufferManager."},
      {"unknown storage buffer", [](UniformSetDescription& d) { d.sets[0][0].kind = UniformBinding::Storage; },
       prefix + "Failed binding uniforms, sbo was not found in BufferManager."},
      {"unknown streamed storage",
       [](UniformSetDescription& d) { d.sets[0][0].kind = UniformBinding::StreamedStorage; },
       prefix + "Failed binding streamed storage, buffer was not found in BufferManager."},
  };
  struct VertexCase {
    VertexBufferBinding::Kind kind;
    std::string message;
  };
  // Bindings with only a kind set, so the BufferManager lookup finds no buffer.
  const std::vector<VertexCase> vertexCases = {
      {VertexBufferBinding::Hardware,
       "Failed binding hardware vertex buffer, buffer was not found in the BufferManager."},
      {VertexBufferBinding::Streaming,
       "Failed binding streaming vertex buffer, buffer was not found in the BufferManager."},
  };

  const FrameGraphImage output = RegisterOutput();
  FunctionPass pass(
      [&](PassBuilder& builder) {
        builder.AddOutput(output, Colour(0, 0, 1, 1), vk::PipelineStageFlagBits::eColorAttachmentOutput);
      },
      [&](RenderPassRenderer& renderer) {
        // An invalid program handle fails with its own error before a real pipeline is set.
        EXPECT_FALSE(renderer.SetupPipeline(ProgramHandle{}, {}, RenderState{}));
        EXPECT_TRUE(log_.Contains(
            LogError,
            "Failed setting up RenderPass's pipeline, it could not be found or created by the PipelineManager."));
        // textured_ reads set 0, so the empty description in the first case counts as a missing
        // set.
        ASSERT_TRUE(renderer.SetupPipeline(textured_, {}, RenderState{}));
        for (const Case& c : cases) {
          SCOPED_TRACE(c.name);
          log_.Clear();
          UniformSetDescription description;
          c.fill(description);
          EXPECT_FALSE(renderer.BindUniforms(description));
          EXPECT_TRUE(log_.Contains(LogError, c.message));
        }
        for (const VertexCase& c : vertexCases) {
          SCOPED_TRACE(c.message);
          log_.Clear();
          VertexBufferBinding binding;
          binding.kind = c.kind;
          EXPECT_FALSE(renderer.BindVertexBuffers(1, &binding));
          EXPECT_TRUE(log_.Contains(LogError, c.message));
        }
        // The red program needs no descriptor sets, so an empty description binds and the draw
        // covers the blue clear.
        ASSERT_TRUE(renderer.SetupPipeline(red, {}, RenderState{}));
        EXPECT_TRUE(renderer.BindUniforms(UniformSetDescription{}));
        renderer.CommandBuffer().Handle().draw(3, 1, 0, 0);
      });
  graph_->AddPass(pass);
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(pass.renders, 1);
  // Nothing failed was kept; the two programs were.
  const ResourceKeeper& keeper = graph_->Passes()[0].keeper;
  // None of the failed bindings left an image, uniform buffer or vertex buffer in the keeper.
  EXPECT_TRUE(keeper.images.empty());
  EXPECT_TRUE(keeper.uniforms.empty());
  EXPECT_TRUE(keeper.vertices.empty());
  // These are textured_ and red; the invalid handle whose setup failed is not counted.
  EXPECT_EQ(keeper.programs.size(), 2u);
  ExpectAll(ReadOutput(), Pixel{255, 0, 0, 255});
}

}  // namespace
}  // namespace vorn
