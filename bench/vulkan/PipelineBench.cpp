// Graphics pipeline creation from an empty pipeline cache and from one that already holds the pipeline.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "platform/File.h"
#include "tests/support/TestShaders.h"
#include "vulkan/VulkanInstance.h"
#include "vulkan/VulkanPipeline.h"
#include "vulkan/VulkanPipelineBuilder.h"
#include "vulkan/VulkanPipelineCache.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanShaderModule.h"

namespace vorn {
namespace {

// State shared by both benchmarks and built once; members stay null from the first step that
// fails, and the benchmarks check only renderPass to decide whether the session can be used.
struct Session {
  std::unique_ptr<VulkanInstance> instance;
  VulkanDevice* device = nullptr;
  std::unique_ptr<VulkanShaderModule> vertex, fragment;
  std::unique_ptr<VulkanRenderPass> renderPass;
  std::string missingPath;
};

// The session is created on the first call through a function-local static and is never freed. An
// instance or device failure returns early, so renderPass stays null and every benchmark skips.
Session& Shared() {
  static Session* session = [] {
    auto* s = new Session;
    ApplicationIdentity identity{"vavaro", "KavrinBench", 0, 1, 0, 0};
    s->instance = VulkanInstance::Create(identity, {});
    if (!s->instance) return s;
    DeviceRequirements requirements;
    requirements.queueFlags = vk::QueueFlagBits::eGraphics;
    s->device = s->instance->Device(s->instance->OpenDevice(requirements));
    if (!s->device) return s;
    s->vertex = VulkanShaderModule::Create(*s->device, TestShaders::FullScreenVertex());
    s->fragment = VulkanShaderModule::Create(*s->device, TestShaders::ConstantFragment());
    RenderPassDescription description;
    description.colour = {
        {vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eColorAttachmentOptimal, vk::AttachmentLoadOp::eClear}};
    s->renderPass = VulkanRenderPass::Create(*s->device, description);
    // The process id in the name keeps concurrent runs on distinct paths; both benchmarks create
    // their caches from this path.
    s->missingPath = File::Join(File::GetSpecialLocation(File::SpecialLocation::TemporaryDirectory),
                                "kavrin-bench-no-cache-" + std::to_string(getpid()) + ".bin");
    return s;
  }();
  return *session;
}

// Every call describes the same two stages, render state and render pass, so after one build the
// cache can already hold a matching pipeline.
std::unique_ptr<VulkanPipeline> Build(const Session& s, const VulkanPipelineCache& cache) {
  VulkanPipelineBuilder builder(*s.device);
  builder.AddShaderStage(vk::ShaderStageFlagBits::eVertex, *s.vertex);
  builder.AddShaderStage(vk::ShaderStageFlagBits::eFragment, *s.fragment);
  RenderState state;
  state.blendEnable = 1;
  state.srcColourFactor = 2;
  state.dstColourFactor = 3;
  builder.SetRenderState(state, 1);
  return builder.Create(*s.renderPass, &cache);
}

void BM_PipelineColdCache(benchmark::State& state) {
  Session& s = Shared();
  // SkipWithError returns void, so returning its result ends the benchmark before any timed
  // iteration.
  if (!s.renderPass) return state.SkipWithError("no Vulkan device");
  for (auto _ : state) {
    // A fresh cache each iteration means no build sees an earlier one, and creating the cache is
    // timed along with the build.
    auto cache = VulkanPipelineCache::Create(*s.device, s.missingPath);
    benchmark::DoNotOptimize(Build(s, *cache));
  }
}

void BM_PipelineWarmCache(benchmark::State& state) {
  Session& s = Shared();
  if (!s.renderPass) return state.SkipWithError("no Vulkan device");
  auto cache = VulkanPipelineCache::Create(*s.device, s.missingPath);
  // One untimed build fills the cache, so every timed build below finds its pipeline there.
  Build(s, *cache);
  for (auto _ : state) benchmark::DoNotOptimize(Build(s, *cache));
}

BENCHMARK(BM_PipelineColdCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PipelineWarmCache)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorn
