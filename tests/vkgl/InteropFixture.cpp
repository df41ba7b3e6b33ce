// The interop fixture: context, engine, manager, output and the copy pass.
#include "tests/vkgl/InteropFixture.h"

#include <GL/glew.h>

#include <optional>

#include "engine/shaders/ShaderBinEmbeddedVkTools.h"
#include "engine/shaders/ShaderManager.h"
#include "framework/DrawContext2D.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/OutputSetup.h"
#include "graph/PassBuilder.h"
#include "threading/MainThread.h"

namespace vorn::test {

::testing::AssertionResult Matches(const Picture& picture, const std::function<Rgba(uint32_t, uint32_t)>& expected) {
  // A failed read-back leaves pixels empty and both sizes at zero, so without this check the loops
  // below would not run and an empty picture would pass as a match.
  if (picture.pixels.empty()) return ::testing::AssertionFailure() << "nothing was read back";
  size_t wrong = 0;
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      const Rgba want = expected(x, y);
      if (picture.At(x, y) == want) continue;
      // Only the first mismatch gets its position and colours, but every mismatch is counted: a
      // fully wrong 16×16 picture names one pixel and then adds "256 pixels differ".
      if (wrong++ == 0)
        result = ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") is " << picture.At(x, y) << ", expected " << want;
    }
  }
  if (wrong > 0) result << "; " << wrong << " pixels differ";
  return result;
}

void ClearTo(Rgba colour) {
  // Each 8-bit channel is divided by 255 so that the clear writes the same byte back into an RGBA8
  // target, e.g. alpha 128 becomes about 0.502, which stores as 128.
  glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

bool TestGLPass::AddToFrameGraph(FrameGraph& graph, FrameBlackboard& blackboard) {
  // Cleared on every call so that a pass added to frame after frame does not pile up earlier
  // frames' inputs; graph images come first and uploaded images after, in the order GetInputs
  // hands them to RenderGL.
  registered.clear();
  if (graphInputs) registered = graphInputs(graph, blackboard);
  for (const ImageHandle& image : inputs) registered.push_back(graph.RegisterExternalInput(image));
  return RenderPassOpenGL::AddToFrameGraph(graph, blackboard);
}

namespace {

// Copies the image the frame named into the first output without blending.
class CopyPass : public RenderPass {
 public:
  explicit CopyPass(const InteropFixture::CopySource& source) : named_(source) {}
  void Setup(PassBuilder& builder, FrameBlackboard& blackboard) override {
    // The source is read here, while the graph is being built after `build` has called CopyFrom,
    // not in the constructor, which runs before `build` and would only see the reset source.
    source_ = named_.image;
    bottomUp_ = named_.bottomUp;
    scale_ = {1.0f, 1.0f};
    const std::optional<OutputSetup> setup = blackboard.Get<OutputSetup>();
    ASSERT_TRUE(setup && setup->count > 0);
    builder.AddInput(source_, vk::PipelineStageFlagBits::eFragmentShader, vk::ImageLayout::eShaderReadOnlyOptimal);
    builder.AddOutput(setup->entries[0].image, vk::ClearValue(vk::ClearColorValue(std::array<float, 4>{})),
                      vk::PipelineStageFlagBits::eColorAttachmentOutput);
    const std::optional<ImageDescription> source = builder.Graph().GetImageInfo(source_);
    // Example: a 16×16 pass output in a 32×16 output gives a scale of {0.5, 1}, so the quad covers
    // only half of the output's width and the rest stays cleared.
    if (named_.atOwnSize && source) {
      scale_ = {static_cast<float>(source->width) / static_cast<float>(setup->entries[0].width),
                static_cast<float>(source->Height()) / static_cast<float>(setup->entries[0].height)};
    }
  }
  void Render(RenderPassRenderer& renderer, FrameBlackboard&) override {
    DrawContext2D draw(renderer);
    draw.imageBlendMode = BlendOff;
    const float width = 2.0f * scale_[0], height = 2.0f * scale_[1];
    // A bottom-up source is drawn with a negative height, starting at the far edge; at scale 1 it
    // runs from y = 1 to y = -1, which flips its rows upright.
    if (bottomUp_) {
      draw.DrawImage(renderer.GetInputImage(source_), -1.0f, -1.0f + height, width, -height);
    } else {
      draw.DrawImage(renderer.GetInputImage(source_), -1.0f, -1.0f, width, height);
    }
  }

 private:
  // Borrowed by reference from the fixture's copySource_; the pass is only used inside
  // RenderFrame, where that member lives.
  const InteropFixture::CopySource& named_;
  FrameGraphImage source_;
  bool bottomUp_ = false;
  // Of the output the copy covers.
  std::array<float, 2> scale_{1.0f, 1.0f};
};

class FunctionStrategy : public RenderStrategy {
 public:
  FunctionStrategy(const std::function<void(FrameGraph&, FrameBlackboard&)>& build,
                   const InteropFixture::CopySource& source)
      : build_(build), copy_(source) {}
  void Build(FrameGraph& graph, FrameBlackboard& blackboard) override {
    build_(graph, blackboard);
    // The copy is added after every pass that `build` added, so it reads whichever image `build`
    // named last.
    graph.AddPass(copy_);
  }

 private:
  const std::function<void(FrameGraph&, FrameBlackboard&)>& build_;
  CopyPass copy_;
};

}  // namespace

void InteropFixture::SetUp() {
  MainThread::Get();
  openOnSetUp_ = false;
  VulkanFixture::SetUp();
  context_ = CreateOpenGLContext();
  ASSERT_NE(context_, nullptr);
  // The context is made current on this thread before the engine and the manager are created.
  ASSERT_TRUE(context_->MakeCurrent());
  engine_ = GraphicsEngine::Create(TestIdentity(), ValidatedRequirements(), DeviceRequirements());
  ASSERT_NE(engine_, nullptr);
  engine_->Shaders().AddBin(std::make_unique<ShaderBinEmbeddedVkTools>());
  // Derived fixtures set makeSync_ before calling SetUp to choose the manager's sync strategy;
  // when it is unset, the manager's default is used.
  if (makeSync_) {
    manager_ = VKGLManager::Create(*engine_, VKGLSupport::Query(*engine_->Device()), makeSync_(*engine_));
  } else {
    manager_ = VKGLManager::Create(*engine_);
  }
  ASSERT_NE(manager_, nullptr);
  SetOutputSize(16, 16);
}

void InteropFixture::TearDown() {
  // A test may have released the context, so it is made current again before the manager is
  // destroyed; the manager then goes before the engine, and the engine before the context.
  if (context_ && !context_->IsCurrent()) context_->MakeCurrent();
  manager_.reset();
  engine_.reset();
  context_.reset();
  VulkanFixture::TearDown();
}

void InteropFixture::SetOutputSize(uint32_t width, uint32_t height) {
  output_ = CreateOffscreenOutput(engine_->Outputs(), width, height, outputHandle_);
  ASSERT_NE(output_, nullptr);
}

bool InteropFixture::RenderFrame(const std::function<void(FrameGraph&, FrameBlackboard&)>& build) {
  // Reset on every frame so that a `build` that calls no CopyFrom does not copy the previous
  // frame's image.
  copySource_ = CopySource{};
  FunctionStrategy strategy(build, copySource_);
  return engine_->RenderFrame(strategy);
}

bool InteropFixture::RenderFrame(const std::vector<RenderPassOpenGL*>& passes) {
  return RenderFrame([&](FrameGraph& graph, FrameBlackboard& blackboard) {
    for (RenderPassOpenGL* pass : passes) {
      pass->AddToFrameGraph(graph, blackboard);
      // Called after each pass, so the last pass's output is the one the copy shows.
      CopyFrom(*pass);
    }
  });
}

Picture InteropFixture::ReadOutput() {
  Picture picture;
  picture.pixels = ReadPixels(*output_);
  // Width and height stay zero, so Matches reports that nothing was read back.
  if (picture.pixels.empty()) return picture;
  picture.width = output_->GetWidth();
  picture.height = output_->GetHeight();
  return picture;
}

ImageHandle InteropFixture::UploadImage(uint32_t width, uint32_t height,
                                        const std::function<Rgba(uint32_t, uint32_t)>& pixel) {
  // The size is computed in size_t so that width × height cannot overflow 32 bits; pixel (x, y) is
  // stored at y × width + x, with rows top to bottom.
  std::vector<Rgba> pixels(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) pixels[size_t{y} * width + x] = pixel(x, y);
  return vorn::test::UploadImage(*engine_, width, height, pixels);
}

}  // namespace vorn::test
