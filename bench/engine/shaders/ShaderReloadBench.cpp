// The per-tick and per-frame costs of shader reloading with nothing to do: the reloader's once-a-second
// check of every module file, and the shader and pipeline managers' collection at each frame's start.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchDevice.h"
#include "vulkan/handles/GarbageBins.h"
#include "engine/managers/PipelineManager.h"
#include "engine/shaders/ShaderBinDirectory.h"
#include "engine/shaders/ShaderManager.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {
namespace {

constexpr const char* kVertex = "#version 450\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
constexpr const char* kFragment = "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n";

std::string ProgramName(int index) {
  std::string name = "p";
  name += std::to_string(index);
  return name;
}

// A shader folder of `programs` programs with a vertex and a fragment file each, all loaded, and one
// pipeline per program; the folder is removed at the end.
class LoadedFolder {
 public:
  explicit LoadedFolder(int programs) {
    folder_ = std::filesystem::temp_directory_path() / "vorn-bench-shaders";
    folder_ += std::to_string(programs);
    std::filesystem::create_directories(folder_);
    std::ofstream list(folder_ / "ShaderPrograms.cfg");
    for (int i = 0; i < programs; ++i) {
      const std::string name = ProgramName(i);
      std::ofstream(folder_ / (name + ".vert")) << kVertex;
      std::ofstream(folder_ / (name + ".frag")) << kFragment;
      list << name << " = " << name << ".vert, " << name << ".frag\n";
    }
    list.close();
    device_ = bench::SharedDevice();
    if (!device_) return;
    shaders_ = std::make_unique<ShaderManager>(device_);
    pipelines_ = std::make_unique<PipelineManager>(*device_, *shaders_);
    bins_.Register(*shaders_);
    bins_.Register(*pipelines_);
    shaders_->AddBin(std::make_unique<ShaderBinDirectory>(folder_.string() + "/", "ShaderPrograms.cfg"));
    for (int i = 0; i < programs; ++i) {
      GraphicsPipelineDescription description;
      description.renderPass.colour = {
          {vk::Format::eB8G8R8A8Unorm, vk::ImageLayout::eColorAttachmentOptimal, vk::AttachmentLoadOp::eLoad}};
      description.program = shaders_->GetProgram(ProgramName(i));
      if (!pipelines_->GetGraphicsPipeline(description)) return;
    }
    ready_ = true;
  }
  ~LoadedFolder() {
    pipelines_.reset();
    shaders_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  bool Ready() const { return ready_; }
  ShaderManager& Shaders() { return *shaders_; }
  PipelineManager& Pipelines() { return *pipelines_; }
  GarbageBins& Bins() { return bins_; }

 private:
  std::filesystem::path folder_;
  VulkanDevice* device_ = nullptr;
  GarbageBins bins_;
  std::unique_ptr<ShaderManager> shaders_;
  std::unique_ptr<PipelineManager> pipelines_;
  bool ready_ = false;
};

// Loading takes seconds on a software device, and the benchmark runner calls each function several
// times, so each size is loaded once for the process.
LoadedFolder& Loaded(int programs) {
  static std::map<int, std::unique_ptr<LoadedFolder>> folders;
  std::unique_ptr<LoadedFolder>& folder = folders[programs];
  if (!folder) folder = std::make_unique<LoadedFolder>(programs);
  return *folder;
}

// One reloader tick: a modification-time read per loaded module, nothing recompiled.
void ReloadTickNothingChanged(benchmark::State& state) {
  LoadedFolder& loaded = Loaded(static_cast<int>(state.range(0)));
  if (!loaded.Ready()) {
    state.SkipWithError("no device, or the shaders did not load");
    return;
  }
  for (auto _ : state) loaded.Shaders().ReloadChanged();
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(ReloadTickNothingChanged)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

// Each frame's collection of both managers in steady state, every program named and every pipeline's
// frames finished: the worst case with nothing to free, as each pipeline's program is checked.
void FrameCollectionNothingToFree(benchmark::State& state) {
  LoadedFolder& loaded = Loaded(static_cast<int>(state.range(0)));
  if (!loaded.Ready()) {
    state.SkipWithError("no device, or the shaders did not load");
    return;
  }
  loaded.Bins().Timeline().BeginFrame(1, 1);
  for (auto _ : state) loaded.Bins().CollectAll();
  if (loaded.Pipelines().GraphicsPipelineCount() != static_cast<size_t>(state.range(0)))
    state.SkipWithError("a pipeline of a named program was destroyed");
}
BENCHMARK(FrameCollectionNothingToFree)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorn
