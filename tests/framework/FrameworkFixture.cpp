// The framework fixture: engine, fonts, offscreen output and the one-pass frame.
#include "tests/framework/FrameworkFixture.h"

#include <optional>

#include "engine/shaders/ShaderBinEmbeddedVkTools.h"
#include "engine/shaders/ShaderManager.h"
#include "framework/DrawContext2D.h"
#include "threading/MainThread.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/OutputSetup.h"
#include "graph/PassBuilder.h"

namespace vorn {

// Fails the test when the blackboard has no output setup or it has no entries; otherwise the first
// entry's image becomes the pass output, cleared to `clear`.
void DrawPass::Setup(PassBuilder& builder, FrameBlackboard& blackboard) {
  const std::optional<OutputSetup> setup = blackboard.Get<OutputSetup>();
  ASSERT_TRUE(setup && setup->count > 0);
  builder.AddOutput(setup->entries[0].image, vk::ClearValue(vk::ClearColorValue(clear)),
                    vk::PipelineStageFlagBits::eColorAttachmentOutput);
}

void DrawPass::Render(RenderPassRenderer& renderer, FrameBlackboard&) {
  // With no `draw` set, the pass only clears.
  if (draw) draw(renderer);
}

namespace {

// Keeps raw pointers, so every pass must outlive the strategy; Build adds them to the graph in
// vector order.
class PassesStrategy : public RenderStrategy {
 public:
  explicit PassesStrategy(std::vector<RenderPass*> passes) : passes_(std::move(passes)) {}
  void Build(FrameGraph& graph, FrameBlackboard&) override {
    for (RenderPass* pass : passes_) graph.AddPass(*pass);
  }

 private:
  std::vector<RenderPass*> passes_;
};

}  // namespace

void FrameworkFixture::SetUp() {
  MainThread::Get();
  openOnSetUp_ = false;
  VulkanFixture::SetUp();
  engine_ = GraphicsEngine::Create(TestIdentity(), ValidatedRequirements(), DeviceRequirements());
  ASSERT_NE(engine_, nullptr);
  // The embedded tool shaders are added so frames can use them without shader files on disk.
  engine_->Shaders().AddBin(std::make_unique<ShaderBinEmbeddedVkTools>());
  sink_ = std::make_unique<EngineAtlasPageSink>(*engine_->Device(), engine_->Buffers(), engine_->Transfers());
  // No system folders: the tests draw with the embedded default font only.
  fonts_.Store(std::make_unique<FontRegistry>(*sink_, std::vector<std::string>{}));

  GfxOutputHandle output;
  output_ = test::CreateOffscreenOutput(engine_->Outputs(), width_, height_, output);
  ASSERT_NE(output_, nullptr);
}

// Releases in reverse order of creation: the registry draws on the sink, and the sink was built
// from the engine's device, buffers and transfers.
void FrameworkFixture::TearDown() {
  fonts_.Store(nullptr);
  sink_.reset();
  engine_.reset();
  VulkanFixture::TearDown();
}

bool FrameworkFixture::RenderFrame(const std::vector<RenderPass*>& extra) {
  // The draw pass goes first, so it clears the output before any extra pass draws over it.
  std::vector<RenderPass*> passes{&pass_};
  passes.insert(passes.end(), extra.begin(), extra.end());
  PassesStrategy strategy(passes);
  return engine_->RenderFrame(strategy);
}

std::vector<Rgba> FrameworkFixture::ReadPixels() { return test::ReadPixels(*output_); }

ImageHandle FrameworkFixture::UploadImage(uint32_t width, uint32_t height, const std::vector<Rgba>& pixels) {
  return test::UploadImage(*engine_, width, height, pixels);
}

FontEntry* FrameworkFixture::DefaultFont() {
  // Asks the registry for the embedded default font at kDefaultFontSize, then looks up its entry
  // by the returned handle.
  const FontHandle handle = fonts_.Get()->LoadFont(FontSource::Default(), kDefaultFontSize);
  return fonts_.Get()->FindFont(handle);
}

}  // namespace vorn
