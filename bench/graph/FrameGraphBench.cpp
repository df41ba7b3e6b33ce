// The graph is rebuilt every frame: cost of declaring, culling and planning a typical frame, then resetting.
#include <benchmark/benchmark.h>

#include <functional>

#include "vulkan/handles/HandleTable.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/FrameGraphDevice.h"
#include "graph/PassBuilder.h"
#include "graph/RenderPass.h"

namespace {

using namespace vorn;

// A FrameGraphDevice with no GPU behind it. Images exist only as descriptions in a handle table,
// and every begin, end, record, flush and submit call returns false, so Compile's cost is the
// graph's own declaring, culling and planning.
class NullDevice : public FrameGraphDevice {
 public:
  // Registers a description and returns the handle that DescribeImage later resolves.
  ImageHandle Add(const ImageDescription& description) {
    return images_.Insert(std::make_unique<ImageDescription>(description));
  }
  std::optional<ImageDescription> DescribeImage(const ImageHandle& image) const override {
    const ImageDescription* description = images_.Lookup(image);
    // An unknown or erased handle gives a null lookup and so nullopt.
    return description ? std::optional<ImageDescription>(*description) : std::nullopt;
  }
  // The graphics and transfer families are given distinct values.
  uint32_t GraphicsFamily() const override { return 0; }
  uint32_t TransferFamily() const override { return 1; }
  std::shared_ptr<VulkanSemaphore> CreateReleaseAcquireSemaphore() override { return nullptr; }
  bool CreateOutputFence() override { return true; }
  void ReleaseOutputFence(bool) override {}
  // Compile reserves a command buffer per pass; nothing is recorded into it here.
  VulkanCommandBuffer* AllocateCommands(Queue) override { return reinterpret_cast<VulkanCommandBuffer*>(&token_); }
  bool BeginCommands(VulkanCommandBuffer&) override { return false; }
  bool EndCommands(VulkanCommandBuffer&) override { return false; }
  bool CreateImage(FrameGraphImage, FrameGraphImageRecord&) override { return false; }
  bool Resolves(const FrameGraphImageRecord&) const override { return false; }
  void RecordBarrier(VulkanCommandBuffer&, const ImageBarrier&, const FrameGraphImageRecord&) override {}
  bool RecordPass(VulkanCommandBuffer&, PassRecord&, const std::vector<const FrameGraphImageRecord*>&,
                  const InputImageMap&, FrameBlackboard&) override {
    return false;
  }
  bool RecordClear(VulkanCommandBuffer&, FrameGraphImage, const FrameGraphImageRecord&) override { return false; }
  bool FlushStreams() override { return false; }
  VulkanSemaphore* FindSemaphore(const SemaphoreHandle&) const override { return nullptr; }
  bool Submit(Queue, VulkanCommandBuffer&, const std::vector<VulkanSemaphore*>&, vk::PipelineStageFlags,
              const std::vector<VulkanSemaphore*>&, bool) override {
    return false;
  }
  bool OutputFenceSignalled() const override { return false; }

 private:
  // Owns the descriptions that Add inserts.
  HandleTable<ImageDescription, ImageHandle> images_;
  // Only supplies a non-null address for AllocateCommands to return; every call returns that same
  // address.
  char token_ = 0;
};

// Turns a lambda into a pass's Setup; Render is empty, so these passes only declare images to the
// graph.
class SetupPass : public RenderPass {
 public:
  explicit SetupPass(std::function<void(PassBuilder&)> setup) : setup_(std::move(setup)) {}
  void Setup(PassBuilder& builder, FrameBlackboard&) override { setup_(builder); }
  void Render(RenderPassRenderer&, FrameBlackboard&) override {}

 private:
  std::function<void(PassBuilder&)> setup_;
};

ImageDescription Colour(uint32_t width, uint32_t height) {
  ImageDescription description;
  description.width = width;
  description.height = height;
  description.format = static_cast<uint32_t>(vk::Format::eR8G8B8A8Unorm);
  return description;
}

// Plugin pass, interface pass, output pass and overlay into one window, plus one unused pass.
void BM_TypicalFrame(benchmark::State& state) {
  NullDevice device;
  FrameBlackboard blackboard;
  FrameGraph graph(device, blackboard);
  // The external images are added to the device once, and their handles are registered again in
  // each iteration.
  const ImageHandle input1 = device.Add(Colour(1920, 1080));
  const ImageHandle input2 = device.Add(Colour(1920, 1080));
  const auto colour = vk::PipelineStageFlags(vk::PipelineStageFlagBits::eColorAttachmentOutput);
  const auto fragment = vk::PipelineStageFlags(vk::PipelineStageFlagBits::eFragmentShader);
  const auto read = vk::ImageLayout::eShaderReadOnlyOptimal;
  const auto write = vk::ImageLayout::eColorAttachmentOptimal;
  // The lambdas capture these by reference; the loop assigns in1, in2 and window before the passes
  // are added, so each Setup reads that iteration's values.
  FrameGraphImage in1, in2, plugin, ui, window;
  SetupPass pluginPass([&](PassBuilder& b) {
    b.AddInput(in1, fragment, read);
    b.AddInput(in2, fragment, read);
    plugin = b.CreateOutput(Colour(1920, 1080), {}, colour, write);
  });
  SetupPass uiPass([&](PassBuilder& b) { ui = b.CreateOutput(Colour(1280, 720), {}, colour, write); });
  // Its output is read by no other pass, making it the unused pass in this frame.
  SetupPass unused([&](PassBuilder& b) { b.CreateOutput(Colour(256, 256), {}, colour, write); });
  SetupPass outputPass([&](PassBuilder& b) {
    b.AddInput(plugin, fragment, read);
    b.AddInput(ui, fragment, read);
    // The output pass gives the window a zero clear value, while the overlay below passes nullopt,
    // meaning no clear value, for the same image.
    b.AddOutput(window, vk::ClearValue{}, colour);
  });
  SetupPass overlay([&](PassBuilder& b) { b.AddOutput(window, std::nullopt, colour); });
  for (auto _ : state) {
    // Reset at the end of each iteration empties the graph, so the external images and all five
    // passes are declared afresh every frame.
    in1 = graph.RegisterExternalInput(input1);
    in2 = graph.RegisterExternalInput(input2);
    window = graph.RegisterExternalOutput(Colour(1280, 720), nullptr, vk::ImageLayout::ePresentSrcKHR, 0, 1.0f);
    graph.AddPass(pluginPass);
    graph.AddPass(uiPass);
    graph.AddPass(unused);
    graph.AddPass(outputPass);
    graph.AddPass(overlay);
    // DoNotOptimize keeps Compile's result, so the compile step is not dropped from the timed
    // loop.
    benchmark::DoNotOptimize(graph.Compile());
    // The graph and the blackboard are both reset, so the next iteration starts from the same
    // empty state.
    graph.Reset();
    blackboard.Reset();
  }
}
BENCHMARK(BM_TypicalFrame);

}  // namespace
