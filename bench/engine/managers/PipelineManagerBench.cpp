// Finding an existing graphics pipeline by its description, as every draw that records does, with one
// pipeline and with many alike pipelines made beforehand.
#include <benchmark/benchmark.h>

#include "engine/managers/PipelineManager.h"
#include "engine/shaders/ShaderManager.h"
#include "vulkan/VulkanDevice.h"
#include "bench/support/BenchDevice.h"

namespace vorn {
namespace {

constexpr const char* kVertex =
    "#version 450\nlayout(location = 0) in vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n";
constexpr const char* kFragment = "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n";

struct Session {
  VulkanDevice* device = nullptr;
  std::unique_ptr<ShaderManager> shaders;
  std::unique_ptr<PipelineManager> pipelines;
  ProgramHandle program;
};

Session& Shared() {
  static Session* session = [] {
    auto* s = new Session;
    s->device = bench::SharedDevice();
    if (!s->device) return s;
    s->shaders = std::make_unique<ShaderManager>(s->device);
    s->pipelines = std::make_unique<PipelineManager>(*s->device, *s->shaders);
    s->program = s->shaders->CreateProgram(kVertex, kFragment);
    return s;
  }();
  return *session;
}

// A description like the 2D drawing's: one colour attachment, one stream of positions, alpha blending.
GraphicsPipelineDescription Description(const ProgramHandle& program, uint32_t variant) {
  GraphicsPipelineDescription description;
  description.renderPass.colour = {
      {vk::Format::eB8G8R8A8Unorm, vk::ImageLayout::eColorAttachmentOptimal, vk::AttachmentLoadOp::eLoad}};
  description.program = program;
  description.vertexLayout = {VertexStream{false, 8, {{0, VertexAttributeType::Float32x2, 8}}}};
  description.state.blendEnable = 1;
  description.state.srcColourFactor = 2;
  description.state.dstColourFactor = 3;
  description.state.stencilReference = variant;
  return description;
}

void CachedPipelineLookup(benchmark::State& state) {
  Session& s = Shared();
  if (!s.pipelines || !s.program.IsValid()) {
    state.SkipWithError("no device or program");
    return;
  }
  const auto count = static_cast<uint32_t>(state.range(0));
  for (uint32_t variant = 0; variant < count; ++variant) {
    if (!s.pipelines->GetGraphicsPipeline(Description(s.program, variant))) {
      state.SkipWithError("pipeline creation failed");
      return;
    }
  }
  // The last one made, as a scan in creation order would find last.
  const GraphicsPipelineDescription wanted = Description(s.program, count - 1);
  for (auto _ : state) {
    VulkanPipeline* pipeline = s.pipelines->GetGraphicsPipeline(wanted);
    benchmark::DoNotOptimize(pipeline);
  }
  state.counters["pipelines"] = static_cast<double>(s.pipelines->GraphicsPipelineCount());
}
BENCHMARK(CachedPipelineLookup)->Arg(1)->Arg(16)->Arg(64);

}  // namespace
}  // namespace vorn
