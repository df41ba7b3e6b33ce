// Engine tests' helpers: an engine under the validation referee, offscreen outputs, passes and
// strategies made of lambdas.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "framework/engine/GraphicsEngine.h"
#include "threading/MainThread.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/OutputSetup.h"
#include "graph/PassBuilder.h"
#include "graph/RenderPass.h"
#include "output/GfxOutputManager.h"
#include "output/GfxOutputOffscreen.h"
#include "tests/support/OffscreenFrames.h"
#include "tests/support/VulkanFixture.h"

namespace vorn::test {

// Opaque green as RGBA floats; after a clear to it, ShowsEverywhere expects the 8-bit readback {0,
// 255, 0, 255}.
inline constexpr std::array<float, 4> kGreen{0.0f, 1.0f, 0.0f, 1.0f};
inline const vk::PipelineStageFlags kColourStage = vk::PipelineStageFlagBits::eColorAttachmentOutput;

// Wraps an RGBA colour as a colour clear value, the form AddOutput and CreateOutput take for
// clearing an image when a pass begins.
inline vk::ClearValue Clear(const std::array<float, 4>& colour) { return vk::ClearValue(vk::ClearColorValue(colour)); }

// A render pass built from callables: Setup and PreRender forward to them, and Render records
// nothing. An output therefore gets only the clear that the setup callable declares.
class LambdaPass : public RenderPass {
 public:
  using SetupFunction = std::function<void(PassBuilder&, FrameBlackboard&)>;
  using PreRenderFunction = std::function<void(VulkanCommandBuffer&, FrameBlackboard&)>;
  // The setup callable must be non-empty, because Setup calls it unconditionally and an empty
  // std::function throws when called. PreRender may be left empty, since its call is guarded.
  explicit LambdaPass(SetupFunction setup, PreRenderFunction preRender = {})
      : setup_(std::move(setup)), preRender_(std::move(preRender)) {}
  void Setup(PassBuilder& builder, FrameBlackboard& blackboard) override { setup_(builder, blackboard); }
  void PreRender(VulkanCommandBuffer& commands, FrameBlackboard& blackboard) override {
    if (preRender_) preRender_(commands, blackboard);
  }
  void Render(RenderPassRenderer&, FrameBlackboard&) override {}

 private:
  SetupFunction setup_;
  PreRenderFunction preRender_;
};

// A strategy whose graph is built by a callable, counting calls so tests can tell how many frames
// reached Build and AfterExecution.
class LambdaStrategy : public RenderStrategy {
 public:
  explicit LambdaStrategy(std::function<void(FrameGraph&, FrameBlackboard&)> build) : build_(std::move(build)) {}
  void Build(FrameGraph& graph, FrameBlackboard& blackboard) override {
    // Counted before the callable runs, so a build that fails partway still counts as one build.
    ++builds;
    build_(graph, blackboard);
  }
  void AfterExecution(FrameBlackboard&) override { ++afterExecutions; }

  int builds = 0;
  int afterExecutions = 0;

 private:
  std::function<void(FrameGraph&, FrameBlackboard&)> build_;
};

// Clears every output of the OutputSetup to one colour, one pass each.
class ClearEveryOutput {
 public:
  explicit ClearEveryOutput(std::array<float, 4> colour) : colour_(colour) {}
  // Makes sure there is at least one pass per OutputSetup entry and adds the first `count` of them
  // to the graph. Passes live in passes_, so each reference given to AddPass outlives Build and is
  // reused on later frames.
  void Build(FrameGraph& graph, FrameBlackboard& blackboard) {
    const std::optional<OutputSetup> setup = blackboard.Get<OutputSetup>();
    // In a void function a failed ASSERT returns at once, so a frame without an OutputSetup gets
    // no passes from here.
    ASSERT_TRUE(setup);
    // passes_ only grows. With 3 outputs and later 2, three passes stay in the vector but the loop
    // below adds only passes 0 and 1.
    while (passes_.size() < setup->count) {
      const size_t entry = passes_.size();
      // entry is captured by value, and the OutputSetup is read again at each Setup, so every
      // frame uses that frame's image for the entry. Capturing this ties the passes' lifetime to
      // this object.
      passes_.push_back(std::make_unique<LambdaPass>([this, entry](PassBuilder& builder, FrameBlackboard& board) {
        builder.AddOutput(board.Get<OutputSetup>()->entries[entry].image, Clear(colour_), kColourStage);
      }));
    }
    for (size_t i = 0; i < setup->count; ++i) graph.AddPass(*passes_[i]);
  }

 private:
  std::array<float, 4> colour_;
  std::vector<std::unique_ptr<LambdaPass>> passes_;
};

// Frames that fail on purpose while `fail` is set, by `frame`: an even one in compilation (a pass reads a null
// input), an odd one in execution after its first pass drew into the output (an image of width 0, which the
// image manager refuses). Without `fail` a frame clears the output to green.
class FailingFrames {
 public:
  // A description of width 0, which makesBroken_ turns into a transient image on odd failing
  // frames.
  FailingFrames() {
    empty_.width = 0;
    empty_.height = 16;
    empty_.format = static_cast<uint32_t>(vk::Format::eR8G8B8A8Unorm);
  }

  // Both fields are public so the test can switch failure off and step `frame` itself; the
  // strategy reads them on each Build.
  bool fail = true;
  int frame = 0;
  // The lambda captures this, so a FailingFrames must stay where it was constructed: a copy's
  // strategy would still drive the original's passes.
  LambdaStrategy strategy{[this](FrameGraph& graph, FrameBlackboard&) {
    if (!fail) {
      graph.AddPass(draws_);
    } else if (frame % 2 == 0) {
      graph.AddPass(nullInput_);
    } else {
      // draws_ clears the output first, makesBroken_ then creates the width-0 image, and
      // readsBroken_ consumes it. The failure therefore comes after the output was already drawn.
      graph.AddPass(draws_);
      graph.AddPass(makesBroken_);
      graph.AddPass(readsBroken_);
    }
  }};

 private:
  static constexpr vk::PipelineStageFlagBits kFragment = vk::PipelineStageFlagBits::eFragmentShader;
  ImageDescription empty_;
  // Written by makesBroken_'s setup and read by readsBroken_'s setup in the same odd frame.
  FrameGraphImage broken_;
  LambdaPass nullInput_{[](PassBuilder& b, FrameBlackboard& board) {
    // A default-constructed FrameGraphImage is the null handle given as an input.
    b.AddInput(FrameGraphImage{}, kFragment, vk::ImageLayout::eShaderReadOnlyOptimal);
    b.AddOutput(board.Get<OutputSetup>()->entries[0].image, Clear(kGreen), kColourStage);
  }};
  LambdaPass draws_{[](PassBuilder& b, FrameBlackboard& board) {
    b.AddOutput(board.Get<OutputSetup>()->entries[0].image, Clear(kGreen), kColourStage);
  }};
  LambdaPass makesBroken_{[this](PassBuilder& b, FrameBlackboard&) {
    broken_ = b.CreateOutput(empty_, Clear(kGreen), kColourStage, vk::ImageLayout::eColorAttachmentOptimal);
  }};
  LambdaPass readsBroken_{[this](PassBuilder& b, FrameBlackboard& board) {
    b.AddInput(broken_, kFragment, vk::ImageLayout::eShaderReadOnlyOptimal);
    // With no clear value the output keeps what draws_ put there, so only the input image decides
    // whether this pass can run.
    b.AddOutput(board.Get<OutputSetup>()->entries[0].image, std::nullopt, kColourStage);
  }};
};

class EngineFixture : public VulkanFixture {
 protected:
  void SetUp() override {
    MainThread::Get();
    openOnSetUp_ = false;
    VulkanFixture::SetUp();
  }
  // Every engine is created with the instance requirements passed through ValidatedRequirements.
  // Callers test the result against null when creation fails.
  std::unique_ptr<GraphicsEngine> CreateEngine(InstanceRequirements instance = {},
                                               DeviceRequirements device = DeviceRequirements(),
                                               const std::optional<DeviceMatch>& match = std::nullopt) {
    return GraphicsEngine::Create(TestIdentity(), ValidatedRequirements(std::move(instance)), std::move(device), match);
  }
  // The output's handle is dropped; the returned pointer, null on failure, is all the tests keep.
  static GfxOutputOffscreen* AddOffscreen(GraphicsEngine& engine, uint32_t width, uint32_t height) {
    GfxOutputHandle handle;
    return CreateOffscreenOutput(engine.Outputs(), width, height, handle);
  }
  // The RGBA bytes of the output's last image at every pixel equal `rgba`.
  static ::testing::AssertionResult ShowsEverywhere(GfxOutputOffscreen& output, std::array<uint8_t, 4> rgba) {
    std::vector<uint8_t> pixels;
    if (!output.ReadLastImage(pixels)) return ::testing::AssertionFailure() << "nothing to read back";
    // Steps four bytes per pixel and stops at the first wrong channel. A mismatch at byte 9
    // reports pixel 2, channel 1. A successful read of zero bytes passes.
    for (size_t i = 0; i < pixels.size(); i += 4) {
      for (size_t c = 0; c < 4; ++c) {
        if (pixels[i + c] != rgba[c]) {
          return ::testing::AssertionFailure() << "pixel " << i / 4 << " channel " << c << " is " << int(pixels[i + c])
                                               << ", expected " << int(rgba[c]);
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
};

}  // namespace vorn::test
