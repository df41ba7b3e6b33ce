// The OpenGL pass in real frames on llvmpipe and lavapipe under the validation referee: inputs reach
// OpenGL upright and the result comes back exactly (alpha included), culled passes do not stall the
// next takers of their pool entries, passes of one size share a framebuffer, the semaphore strategy's
// order (with a stand-in for OpenGL's side), a missing semaphore, a failed submission, the layouts OpenGL is
// handed, and trimming after a window drag.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/managers/SyncManager.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "tests/support/VulkanCallSeam.h"
#include "tests/vkgl/InteropFixture.h"
#include "vkgl/VKGLSemaphore.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanQueue.h"
#include "vulkan/VulkanSemaphore.h"

namespace vorn::test {
namespace {

Rgba Pattern(uint32_t x, uint32_t y) {
  return {uint8_t(x * 10), uint8_t(y * 15), uint8_t(255 - x * 5), uint8_t(100 + x + y)};
}

// Copies texture `texture` (width × height) into the bound draw framebuffer, row for row.
void CopyTexture(uint32_t texture, uint32_t width, uint32_t height) {
  GLuint read = 0;
  glGenFramebuffers(1, &read);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glBlitFramebuffer(0, 0, GLint(width), GLint(height), 0, 0, GLint(width), GLint(height), GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &read);
}

// OpenGL's row 0 of a texture.
std::vector<Rgba> BottomRow(uint32_t texture, uint32_t width) {
  GLuint read = 0;
  glGenFramebuffers(1, &read);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  std::vector<Rgba> row(width);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, GLsizei(width), 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &read);
  return row;
}

class RenderPassOpenGLTest : public InteropFixture {};

// A frame whose OpenGL pass, or whose last submission, could not be submitted signalled none of the
// semaphores the pool's next takers would wait on (the framebuffer's goes with the frame's last one): the
// frames after must not wait on them (on a GPU such a wait never ends).
TEST_F(RenderPassOpenGLTest, AFailedSubmissionLeavesTheNextTakersNothingUnsignalledToWaitOn) {
  struct Case {
    const char* name;
    bool fenced;  // the frame's last submission carries the fence; the pass's own signals without one
  };
  // One referee for both cases: the pool's links outlive a case.
  VulkanCallSeam seam;
  seam.refereeSemaphores = true;
  int failed = 0;
  for (const Case& c : {Case{"the pass's own submission", false}, Case{"the frame's last submission", true}}) {
    SCOPED_TRACE(c.name);
    TestGLPass pass(*manager_);
    pass.inputs = {UploadImage(16, 16, Pattern)};
    pass.draw = [](uint32_t, const uint32_t* textures, uint32_t) { CopyTexture(textures[0], 16, 16); };
    ASSERT_TRUE(RenderFrame({&pass}));
    bool armed = true;
    seam.failSubmit = [&](const VkSubmitInfo& batch, VkFence fence) {
      if (!armed || batch.signalSemaphoreCount == 0 || (fence != VK_NULL_HANDLE) != c.fenced) return false;
      armed = false;
      return true;
    };
    EXPECT_FALSE(RenderFrame({&pass}));
    EXPECT_EQ(seam.FailedSubmissions(), ++failed);
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      ASSERT_TRUE(RenderFrame({&pass}));
      EXPECT_TRUE(Matches(ReadOutput(), Pattern));
    }
    EXPECT_EQ(seam.Violations(), std::vector<std::string>{});
    EXPECT_EQ(seam.FailedSubmissions(), failed);
    seam.failSubmit = nullptr;
  }
}

// The inputs' conversion could not be submitted: the OpenGL work is skipped, said once, and the readers see
// transparent black rather than whatever the pooled framebuffer held.
TEST_F(RenderPassOpenGLTest, AFailedConversionShowsTransparentBlackAndIsSaidOnce) {
  ASSERT_EQ(manager_->Sync().GetKind(), VKGLSync::Kind::CPU);
  VulkanCallSeam seam;
  TestGLPass pass(*manager_);
  pass.inputs = {UploadImage(16, 16, Pattern)};
  pass.draw = [](uint32_t, const uint32_t* textures, uint32_t) { CopyTexture(textures[0], 16, 16); };
  ASSERT_TRUE(RenderFrame({&pass}));
  ASSERT_TRUE(Matches(ReadOutput(), Pattern));
  // The CPU strategy fences its conversion, the frame's first fenced submission.
  int fencedThisFrame = 0;
  seam.failSubmit = [&](const VkSubmitInfo&, VkFence fence) {
    return fence != VK_NULL_HANDLE && fencedThisFrame++ == 0;
  };
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    fencedThisFrame = 0;
    ASSERT_TRUE(RenderFrame({&pass}));
    EXPECT_TRUE(Matches(ReadOutput(), [](uint32_t, uint32_t) { return Rgba{0, 0, 0, 0}; }));
  }
  EXPECT_EQ(seam.FailedSubmissions(), 2);
  EXPECT_EQ(log_.Messages(LogWarning),
            std::vector<std::string>{
                "Skipping vkgl interop pass OpenGL work this frame: the input conversion was not submitted."});
  EXPECT_EQ(pass.renders, 1);
  seam.failSubmit = nullptr;
  ASSERT_TRUE(RenderFrame({&pass}));
  EXPECT_TRUE(Matches(ReadOutput(), Pattern));
}

// Without semaphores OpenGL cannot be told a layout, so every shared image it gets is in the general
// layout, and Vulkan takes it back from there.
TEST_F(RenderPassOpenGLTest, TheCPUStrategyHandsImagesToOpenGLInTheGeneralLayout) {
  ASSERT_EQ(manager_->Sync().GetKind(), VKGLSync::Kind::CPU);
  VulkanCallSeam seam;
  TestGLPass pass(*manager_);
  pass.inputs = {UploadImage(16, 16, Pattern)};
  pass.draw = [](uint32_t, const uint32_t* textures, uint32_t) { CopyTexture(textures[0], 16, 16); };
  for (int frame = 0; frame < 2; ++frame) ASSERT_TRUE(RenderFrame({&pass}));
  EXPECT_TRUE(Matches(ReadOutput(), Pattern));
  int releases = 0, acquisitions = 0;
  for (const VulkanCallSeam::ExternalBarrier& barrier : seam.ExternalBarriers()) {
    if (barrier.release) {
      ++releases;
      EXPECT_EQ(barrier.newLayout, VK_IMAGE_LAYOUT_GENERAL);
    } else {
      ++acquisitions;
      EXPECT_EQ(barrier.oldLayout, VK_IMAGE_LAYOUT_GENERAL);
    }
  }
  // The input goes to OpenGL once (it does not change); each frame the framebuffer goes and comes back.
  EXPECT_EQ(releases, 3);
  EXPECT_EQ(acquisitions, 2);
}

// An input loaded once does not change: its shared copy is made once and kept, each input of a size keeping
// its own; a new image, or one another pass draws every frame, is copied again.
TEST_F(RenderPassOpenGLTest, AnInputThatDoesNotChangeIsCopiedForOpenGLOnce) {
  VulkanCallSeam seam;
  const ImageHandle a = UploadImage(16, 16, Pattern);
  const ImageHandle b = UploadImage(16, 16, [](uint32_t x, uint32_t y) { return Pattern(15 - x, y); });
  const ImageHandle c = UploadImage(16, 16, [](uint32_t x, uint32_t y) { return Pattern(x, 15 - y); });
  TestGLPass pass(*manager_);
  // Left half from the first input, right half from the second.
  pass.draw = [](uint32_t count, const uint32_t* textures, uint32_t) {
    ASSERT_EQ(count, 2u);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 8, 16);
    CopyTexture(textures[0], 16, 16);
    glScissor(8, 0, 8, 16);
    CopyTexture(textures[1], 16, 16);
    glDisable(GL_SCISSOR_TEST);
  };
  using Pixel = std::function<Rgba(uint32_t, uint32_t)>;
  auto picture = [](Pixel left, Pixel right) -> Pixel {
    return [=](uint32_t x, uint32_t y) { return x < 8 ? left(x, y) : right(x, y); };
  };
  const Pixel pixelA = [](uint32_t x, uint32_t y) { return Pattern(x, y); };
  const Pixel pixelB = [](uint32_t x, uint32_t y) { return Pattern(15 - x, y); };
  const Pixel pixelC = [](uint32_t x, uint32_t y) { return Pattern(x, 15 - y); };
  // Inputs handed to OpenGL per frame (the framebuffer goes every frame too).
  auto inputReleases = [&](size_t before) {
    size_t releases = 0;
    const std::vector<VulkanCallSeam::ExternalBarrier> barriers = seam.ExternalBarriers();
    for (size_t i = before; i < barriers.size(); ++i) releases += barriers[i].release ? 1 : 0;
    return releases - 1;
  };
  struct Step {
    const char* name;
    std::vector<ImageHandle> inputs;
    Pixel expected;
    size_t copied;
  };
  const Step steps[] = {
      {"first frame", {a, b}, picture(pixelA, pixelB), 2},
      {"the same inputs", {a, b}, picture(pixelA, pixelB), 0},
      {"swapped: each keeps its copy", {b, a}, picture(pixelB, pixelA), 0},
      {"a new image for one", {c, a}, picture(pixelC, pixelA), 1},
      {"and again", {c, a}, picture(pixelC, pixelA), 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    pass.inputs = step.inputs;
    const size_t before = seam.ExternalBarriers().size();
    ASSERT_TRUE(RenderFrame({&pass}));
    EXPECT_TRUE(Matches(ReadOutput(), step.expected));
    EXPECT_EQ(inputReleases(before), step.copied);
  }
  EXPECT_EQ(manager_->ImageSlotCount(), 2u);
}

TEST_F(RenderPassOpenGLTest, InputsReachOpenGLUprightAndTheResultComesBackExactly) {
  constexpr uint32_t kWidth = 24, kHeight = 16;
  SetOutputSize(kWidth, kHeight);
  TestGLPass pass(*manager_);
  pass.inputs = {UploadImage(kWidth, kHeight, Pattern)};
  pass.size = {kWidth, kHeight};
  std::vector<Rgba> bottom;
  pass.draw = [&](uint32_t count, const uint32_t* textures, uint32_t) {
    ASSERT_EQ(count, 1u);
    bottom = BottomRow(textures[0], kWidth);
    CopyTexture(textures[0], kWidth, kHeight);
  };
  ASSERT_TRUE(RenderFrame({&pass}));
  // OpenGL's bottom row is the image's last row: it sees the image upright.
  ASSERT_EQ(bottom.size(), size_t{kWidth});
  for (uint32_t x = 0; x < kWidth; ++x) EXPECT_EQ(bottom[x], Pattern(x, kHeight - 1)) << x;
  // And Vulkan sees OpenGL's result upright, every byte as it was, alpha included.
  EXPECT_TRUE(Matches(ReadOutput(), Pattern));
}

TEST_F(RenderPassOpenGLTest, EveryFrameShowsItsOwnHalfTransparentColourExactly) {
  SetOutputSize(128, 64);
  TestGLPass pass(*manager_);
  pass.size = {128, 64};
  Rgba colour;
  pass.draw = [&](uint32_t count, const uint32_t*, uint32_t) {
    EXPECT_EQ(count, 0u);
    ClearTo(colour);
  };
  // Blending over the cleared output would square the alpha (128 -> 64) and darken the colour; a frame
  // that showed a framebuffer OpenGL had not finished would show the previous frame's colour.
  for (uint8_t frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(int{frame});
    colour = {uint8_t(51 + frame), 102, uint8_t(153 - frame), uint8_t(128 + 20 * (frame % 2))};
    ASSERT_TRUE(RenderFrame({&pass}));
    EXPECT_TRUE(Matches(ReadOutput(), [&](uint32_t, uint32_t) { return colour; }));
  }
}

TEST_F(RenderPassOpenGLTest, ACulledPassDoesNotStallTheNextTakersOfItsPoolEntries) {
  const ImageHandle input = UploadImage(16, 16, Pattern);
  TestGLPass culled(*manager_), shown(*manager_);
  for (TestGLPass* pass : {&culled, &shown}) {
    pass->inputs = {input};
    pass->draw = [](uint32_t, const uint32_t* textures, uint32_t) { CopyTexture(textures[0], 16, 16); };
  }
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(frame);
    // Nothing reads the culled pass's output: the copy into the output takes the last one published.
    // It releases its image and framebuffer in set-up; the shown pass takes the same image at once, and
    // the frames after take both again (a framebuffer, whose image may be read until the frame's end, is
    // only leased again in the next frame).
    std::vector<RenderPassOpenGL*> passes{&shown};
    if (frame % 3 == 0) passes.insert(passes.begin(), &culled);
    ASSERT_TRUE(RenderFrame(passes));
    EXPECT_TRUE(Matches(ReadOutput(), Pattern));
  }
  EXPECT_EQ(culled.renders, 0);
  EXPECT_EQ(shown.renders, 6);
  EXPECT_TRUE(log_.Contains(LogWarning, "FrameGraph discarded 1 passes due to their output not being used."));
  EXPECT_EQ(manager_->FBOSlotCount(), 2u);
  EXPECT_EQ(manager_->ImageSlotCount(), 1u);
}

// Both passes' images are read after them in the frame, so each has its own framebuffer; the second reads the
// first one's output the way OpenGL drew it, upright.
TEST_F(RenderPassOpenGLTest, PassesOfOneSizeChainUprightAndTheSteadyStateMakesNoSharedImage) {
  TestGLPass first(*manager_), second(*manager_);
  // Red, with OpenGL's bottom quarter green: the bottom rows of the picture read back.
  first.draw = [](uint32_t, const uint32_t*, uint32_t) {
    ClearTo({200, 10, 20, 255});
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 16, 4);
    ClearTo({20, 200, 10, 255});
    glDisable(GL_SCISSOR_TEST);
  };
  // The second pass reads the first one's output and paints its own left half.
  second.graphInputs = [&first](FrameGraph&, FrameBlackboard&) {
    return std::vector<FrameGraphImage>{first.OutputImage()};
  };
  second.draw = [](uint32_t count, const uint32_t* textures, uint32_t) {
    ASSERT_EQ(count, 1u);
    CopyTexture(textures[0], 16, 16);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 8, 16);
    ClearTo({0, 90, 250, 60});
    glDisable(GL_SCISSOR_TEST);
  };
  uint64_t createdAfterWarmUp = 0;
  for (int frame = 0; frame < 20; ++frame) {
    ASSERT_TRUE(RenderFrame({&first, &second}));
    if (frame == 2) createdAfterWarmUp = manager_->ImagesCreated();
  }
  EXPECT_TRUE(Matches(ReadOutput(), [](uint32_t x, uint32_t y) {
    if (x < 8) return Rgba{0, 90, 250, 60};
    return y >= 12 ? Rgba{20, 200, 10, 255} : Rgba{200, 10, 20, 255};
  }));
  EXPECT_EQ(manager_->FBOSlotCount(), 2u);
  EXPECT_EQ(manager_->ImageSlotCount(), 1u);
  EXPECT_EQ(manager_->ImagesCreated(), createdAfterWarmUp);
}

// Each pass hands its own image to its caller: the earlier of two passes can be shown, and nothing is
// left on the blackboard for a later pass to overwrite.
TEST_F(RenderPassOpenGLTest, EachPassGivesItsOwnImageToItsCaller) {
  TestGLPass first(*manager_), second(*manager_);
  first.draw = [](uint32_t, const uint32_t*, uint32_t) { ClearTo({200, 10, 20, 255}); };
  second.draw = [](uint32_t, const uint32_t*, uint32_t) { ClearTo({0, 90, 250, 255}); };
  for (TestGLPass* shown : {&first, &second}) {
    SCOPED_TRACE(shown == &first ? "first" : "second");
    ASSERT_TRUE(RenderFrame([&](FrameGraph& graph, FrameBlackboard& blackboard) {
      first.AddToFrameGraph(graph, blackboard);
      EXPECT_EQ(first.OutputImage(), graph.Passes().back().sideOutputs.at(0));
      second.AddToFrameGraph(graph, blackboard);
      EXPECT_EQ(second.OutputImage(), graph.Passes().back().sideOutputs.at(0));
      EXPECT_NE(first.OutputImage(), second.OutputImage());
      EXPECT_FALSE(blackboard.Get<FrameGraphImage>().has_value());
      CopyFrom(*shown);
    }));
    const Rgba expected = shown == &first ? Rgba{200, 10, 20, 255} : Rgba{0, 90, 250, 255};
    EXPECT_TRUE(Matches(ReadOutput(), [&](uint32_t, uint32_t) { return expected; }));
  }
}

TEST_F(RenderPassOpenGLTest, AfterAWindowDragThePoolsShrinkBackToTheSizesInUse) {
  manager_->SetUnusedLifetime(0);
  TestGLPass pass(*manager_);
  pass.draw = [](uint32_t, const uint32_t*, uint32_t) { ClearTo({1, 2, 3, 255}); };
  size_t most = 0;
  // A source plugin in a window being resized: a new output size every frame.
  for (uint32_t frame = 0; frame < 200; ++frame) {
    pass.size = {40 + frame, 30 + frame / 2};
    ASSERT_TRUE(RenderFrame({&pass}));
    most = std::max(most, manager_->FBOSlotCount());
  }
  pass.size = {64, 48};
  for (int frame = 0; frame < 6; ++frame) ASSERT_TRUE(RenderFrame({&pass}));
  // Only slots frames in flight may still use survive a frame; at rest, the one size in use.
  EXPECT_LE(most, GraphicsEngine::kFramesInFlight + 2);
  EXPECT_EQ(manager_->FBOSlotCount(), 1u);
  EXPECT_EQ(manager_->PooledBytes(), 64u * 48u * 4u);
  EXPECT_TRUE(Matches(ReadOutput(), [](uint32_t, uint32_t) { return Rgba{1, 2, 3, 255}; }));
}

// The semaphore strategy where the drivers cannot share semaphores: Vulkan stands in for OpenGL's side.
// OpenGL's wait becomes a submission that waits on the semaphore, fenced and waited for; its signal a
// submission that signals it after glFinish. The order and every semaphore use then run for real under
// synchronisation validation, and each call is recorded.
class StandInCalls : public VKGLSemaphoreCalls {
 public:
  struct Call {
    bool wait = false;
    std::vector<uint32_t> textures;
    std::vector<uint32_t> layouts;
  };
  explicit StandInCalls(GraphicsEngine& engine) : engine_(engine) {}
  std::unique_ptr<VKGLSemaphore> Create() override {
    if (failCreation) return nullptr;
    created.push_back(engine_.Sync().CreateSemaphore());
    return std::make_unique<VKGLSemaphore>(created.back(), ++names_);
  }
  void Wait(const VKGLSemaphore& semaphore, std::span<const uint32_t> textures,
            std::span<const uint32_t> layouts) override {
    calls.push_back({true, {textures.begin(), textures.end()}, {layouts.begin(), layouts.end()}});
    const vk::Semaphore handle = engine_.Sync().GetSemaphore(semaphore.Semaphore())->Handle();
    const vk::PipelineStageFlags stage = vk::PipelineStageFlagBits::eAllCommands;
    auto fence = VulkanFence::Create(*engine_.Device());
    ASSERT_TRUE(Queue().Submit(vk::SubmitInfo(1, &handle, &stage, 0, nullptr, 0, nullptr), fence.get()));
    ASSERT_TRUE(fence->Wait());
  }
  void Signal(const VKGLSemaphore& semaphore, std::span<const uint32_t> textures,
              std::span<const uint32_t> layouts) override {
    calls.push_back({false, {textures.begin(), textures.end()}, {layouts.begin(), layouts.end()}});
    glFinish();
    const vk::Semaphore handle = engine_.Sync().GetSemaphore(semaphore.Semaphore())->Handle();
    ASSERT_TRUE(Queue().Submit(vk::SubmitInfo(0, nullptr, nullptr, 0, nullptr, 1, &handle), nullptr));
  }

  std::vector<Call> calls;
  // In creation order: each frame makes the to-OpenGL semaphore, then the from-OpenGL one.
  std::vector<SemaphoreHandle> created;
  bool failCreation = false;

 private:
  VulkanQueue& Queue() {
    const VulkanDevice& device = *engine_.Device();
    return *device.Queue(device.Physical().graphicsFamily.value_or(0));
  }
  GraphicsEngine& engine_;
  uint32_t names_ = 0;
};

class SemaphoreStrategyTest : public InteropFixture {
 protected:
  void SetUp() override {
    makeSync_ = [this](GraphicsEngine& engine) {
      auto calls = std::make_unique<StandInCalls>(engine);
      calls_ = calls.get();
      return CreateSemaphoreSync(engine, std::move(calls));
    };
    InteropFixture::SetUp();
  }
  StandInCalls* calls_ = nullptr;
};

TEST_F(SemaphoreStrategyTest, OpenGLWaitsForTheFramebufferAndEveryInputAndSignalsTheFramebufferBack) {
  ASSERT_EQ(manager_->Sync().GetKind(), VKGLSync::Kind::Semaphores);
  TestGLPass pass(*manager_);
  pass.inputs = {UploadImage(16, 16, Pattern), UploadImage(8, 4, Pattern)};
  std::vector<uint32_t> seen;
  uint32_t framebufferTexture = 0;
  pass.draw = [&](uint32_t count, const uint32_t* textures, uint32_t framebuffer) {
    seen.assign(textures, textures + count);
    GLint attached = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &attached);
    framebufferTexture = uint32_t(attached);
    CopyTexture(textures[0], 16, 16);
  };
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    calls_->calls.clear();
    calls_->created.clear();
    std::vector<SemaphoreHandle> waits, signals, frameEnd;
    ASSERT_TRUE(RenderFrame([&](FrameGraph& graph, FrameBlackboard& blackboard) {
      pass.AddToFrameGraph(graph, blackboard);
      CopyFrom(pass);
      waits = graph.Passes().back().waitSemaphores;
      signals = graph.Passes().back().signalSemaphores;
      frameEnd = graph.Passes().back().frameEndSignals;
    }));
    // The pass's own submission waits for OpenGL, and signals only the pool's reuse semaphores: the
    // to-OpenGL one is the conversion's to signal, and a second signal with no wait between is invalid.
    // The framebuffer's is signalled at the frame's end, after the copy that reads its image.
    ASSERT_EQ(calls_->created.size(), 2u);
    EXPECT_EQ(waits, std::vector<SemaphoreHandle>{calls_->created[1]});
    EXPECT_EQ(std::count(signals.begin(), signals.end(), calls_->created[0]), 0);
    EXPECT_EQ(signals.size(), 2u) << "two images";
    EXPECT_EQ(frameEnd.size(), 1u) << "the framebuffer";
    EXPECT_TRUE(Matches(ReadOutput(), Pattern));
    ASSERT_EQ(calls_->calls.size(), 2u);
    const StandInCalls::Call& wait = calls_->calls[0];
    const StandInCalls::Call& signal = calls_->calls[1];
    EXPECT_TRUE(wait.wait);
    EXPECT_EQ(wait.textures, (std::vector<uint32_t>{framebufferTexture, seen[0], seen[1]}));
    EXPECT_EQ(wait.layouts, (std::vector<uint32_t>{GL_LAYOUT_COLOR_ATTACHMENT_EXT, GL_LAYOUT_SHADER_READ_ONLY_EXT,
                                                   GL_LAYOUT_SHADER_READ_ONLY_EXT}));
    EXPECT_FALSE(signal.wait);
    EXPECT_EQ(signal.textures, std::vector<uint32_t>{framebufferTexture});
    EXPECT_EQ(signal.layouts, std::vector<uint32_t>{GL_LAYOUT_COLOR_ATTACHMENT_EXT});
  }
}

TEST_F(SemaphoreStrategyTest, AMissingSemaphoreSkipsTheOpenGLWorkWithOneWarningWhileItLasts) {
  TestGLPass pass(*manager_);
  pass.draw = [](uint32_t, const uint32_t*, uint32_t) { ClearTo({9, 8, 7, 255}); };
  ASSERT_TRUE(RenderFrame({&pass}));
  const std::vector<std::string> once{
      "Skipping vkgl interop pass OpenGL work this frame: a shared image, framebuffer or semaphore could not be had."};
  calls_->failCreation = true;
  log_.Clear();
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(RenderFrame({&pass}));
  EXPECT_EQ(log_.Messages(LogWarning), once);
  // The frames still render: the pass's output stays cleared to transparent black.
  EXPECT_TRUE(Matches(ReadOutput(), [](uint32_t, uint32_t) { return Rgba{0, 0, 0, 0}; }));
  calls_->failCreation = false;
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(RenderFrame({&pass}));
  EXPECT_TRUE(Matches(ReadOutput(), [](uint32_t, uint32_t) { return Rgba{9, 8, 7, 255}; }));
  EXPECT_EQ(pass.renders, 4);
  // Failing again after frames that ran is news: said once more.
  log_.Clear();
  calls_->failCreation = true;
  for (int frame = 0; frame < 2; ++frame) ASSERT_TRUE(RenderFrame({&pass}));
  EXPECT_EQ(log_.Messages(LogWarning), once);
}

}  // namespace
}  // namespace vorn::test
