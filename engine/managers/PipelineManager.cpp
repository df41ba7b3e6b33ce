// Pipeline and render pass caching by description, pipeline creation from shader programs, timing.
#include "engine/managers/PipelineManager.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "engine/shaders/ShaderManager.h"
#include "engine/shaders/ShaderProgram.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "threading/ProgramClock.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanPipeline.h"
#include "vulkan/VulkanPipelineBuilder.h"
#include "vulkan/VulkanPipelineCache.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanShaderModule.h"
#include "vulkan/handles/FrameTimeline.h"

namespace vorn {

namespace {

// True when File::IsDirectoryPath accepts the path or a directory already exists there. The
// error_code overload makes a failed filesystem check return false instead of throwing, so a cache
// file that does not exist yet still passes.
bool NamesDirectory(const std::string& path) {
  if (File::IsDirectoryPath(path)) return true;
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// Divides by one million and formats to one decimal place, so 2,345,678 ns becomes 2.345678 before
// Text::FormatFloat formats it.
std::string Milliseconds(double nanoseconds) { return Text::FormatFloat(nanoseconds / 1000000.0, 1); }

}  // namespace

// minimum starts at the largest int64_t and maximum at 0, so the first sample sets both. For
// example, Add(5) then Add(3) leaves minimum 3, maximum 5, total 8 and count 2.
void PipelineManager::Timing::Add(int64_t elapsedNs) {
  minimum = std::min(minimum, elapsedNs);
  maximum = std::max(maximum, elapsedNs);
  total += elapsedNs;
  ++count;
}

PipelineManager::PipelineManager(const VulkanDevice& device, ShaderManager& shaders)
    : device_(device), shaders_(shaders) {}

// Leaves the bins before anything is torn down. The cache is saved while the pipelines built
// through it still exist. The index of raw pointers is cleared before the pipelines it points at.
// Pipelines go before the render passes they were built against, and the cache goes last.
PipelineManager::~PipelineManager() {
  LeaveBins();
  if (cache_) cache_->Save();
  computePipelines_.clear();
  graphicsPipelineIndex_.clear();
  graphicsPipelines_.clear();
  renderPasses_.clear();
  cache_.reset();
}

bool PipelineManager::SetupCaching(const std::string& cacheFile) {
  VORN_INFO("Setting up PipelineManager caching.");
  // The log scope sits in an optional so it can be ended before each closing error or success line
  // is logged.
  std::optional<LogScope> scope(std::in_place);
  if (NamesDirectory(cacheFile)) {
    scope.reset();
    VORN_ERROR("Failed setting up PipelineManager caching, cacheFile must not be a directory.");
    return false;
  }
  // A second call fails and leaves the existing cache untouched.
  if (cache_) {
    scope.reset();
    VORN_ERROR("Failed setting up PipelineManager caching, caching was already set up.");
    return false;
  }
  cache_ = VulkanPipelineCache::Create(device_, cacheFile);
  scope.reset();
  if (!cache_) {
    VORN_ERROR("Failed setting up PipelineManager caching, cache creation failed.");
    return false;
  }
  VORN_INFO("Successfully set up PipelineManager caching.");
  return true;
}

VulkanRenderPass* PipelineManager::GetRenderPass(const RenderPassDescription& description) {
  ScopedLock lock(lock_);
  // The hash only narrows the search. Entries that share a hash are told apart by comparing full
  // descriptions. The index stores positions into renderPasses_, which stay valid because render
  // passes are only appended until the destructor.
  const uint64_t hash = GraphicsPipelineDescription::HashRenderPass(description);
  const auto [first, last] = renderPassIndex_.equal_range(hash);
  for (auto entry = first; entry != last; ++entry) {
    VulkanRenderPass* renderPass = renderPasses_[entry->second].get();
    if (renderPass->Description() == description) return renderPass;
  }
  std::unique_ptr<VulkanRenderPass> renderPass = VulkanRenderPass::Create(device_, description);
  // A failure is not cached, so the next request with the same description tries creation again.
  if (!renderPass) return nullptr;
  // The position is recorded before push_back, so size() is exactly the index the new render pass
  // lands at.
  renderPassIndex_.emplace(hash, renderPasses_.size());
  renderPasses_.push_back(std::move(renderPass));
  return renderPasses_.back().get();
}

VulkanPipeline* PipelineManager::GetGraphicsPipeline(const GraphicsPipelineDescription& description) {
  return GetGraphicsPipeline(description.Key());
}

// A hit moves lastFrame up to the current frame, which keeps Collect from destroying a pipeline
// still in use by this frame. std::max keeps lastFrame from moving backward.
VulkanPipeline* PipelineManager::GetGraphicsPipeline(const GraphicsPipelineKey& key) {
  ScopedLock lock(lock_);
  const uint64_t hash = key.Hash();
  const auto [first, last] = graphicsPipelineIndex_.equal_range(hash);
  for (auto entry = first; entry != last; ++entry) {
    GraphicsPipeline& known = *entry->second;
    if (known.description.Matches(key)) {
      known.lastFrame = std::max(known.lastFrame, CurrentFrame());
      return known.pipeline.get();
    }
  }
  // The hash computed here is passed on rather than recomputed. CreateGraphicsPipeline runs with
  // lock_ held and locks it again through GetRenderPass, which the recursive lock allows on the
  // same thread.
  return CreateGraphicsPipeline(GraphicsPipelineDescription{key.renderPass, key.program, key.vertexLayout, key.state},
                                hash);
}

// Checks run in this order and stop at the first failure. Each check is a linear search of the
// stage list.
bool PipelineManager::CanMakeGraphicsPipeline(const std::vector<vk::ShaderStageFlagBits>& stages) const {
  using Stage = vk::ShaderStageFlagBits;
  const auto has = [&](Stage stage) { return std::find(stages.begin(), stages.end(), stage) != stages.end(); };
  // Each of these is invalid usage that a driver need not survive, so it never gets that far.
  if (has(Stage::eCompute)) {
    VORN_ERROR("Cannot create graphics pipeline, the shader program has a compute stage.");
    return false;
  }
  if (!has(Stage::eVertex)) {
    VORN_ERROR("Cannot create graphics pipeline, the shader program has no vertex stage.");
    return false;
  }
  // Render states have no patch topology or tessellation state to give such a pipeline.
  if (has(Stage::eTessellationControl) || has(Stage::eTessellationEvaluation)) {
    VORN_ERROR(
        "Cannot create graphics pipeline, the shader program has tessellation stages and pipelines have no "
        "tessellation state.");
    return false;
  }
  if (has(Stage::eGeometry) && !device_.EnabledFeatures().geometryShader) {
    VORN_ERROR(
        "Cannot create graphics pipeline, the shader program has a geometry stage and the device's "
        "geometryShader feature is not enabled.");
    return false;
  }
  return true;
}

// Called with lock_ held. The render pass is fetched or created first, and its failure returns
// null with no error line here. The program's Stages and Modules are parallel lists, so module i
// is added under stage i.
VulkanPipeline* PipelineManager::CreateGraphicsPipeline(const GraphicsPipelineDescription& description, uint64_t hash) {
  const VulkanRenderPass* renderPass = GetRenderPass(description.renderPass);
  if (!renderPass) return nullptr;
  const ShaderProgram* program = shaders_.GetProgramObject(description.program);
  if (!program) {
    VORN_ERROR("Cannot create graphics pipeline, shader program is not present in ShaderManager.");
    return nullptr;
  }
  if (!CanMakeGraphicsPipeline(program->Stages())) return nullptr;
  // Timing starts after lookup and validation, so only the build is measured. Every failure below
  // returns before graphicsTiming_.Add, so failed builds are never counted.
  const int64_t start = ProgramClock::NowNs();
  VulkanPipelineBuilder builder(device_);
  for (size_t i = 0; i < program->Modules().size(); ++i) {
    const VulkanShaderModule* module = shaders_.GetModuleObject(program->Modules()[i]);
    if (!module) {
      VORN_ERROR("Cannot create graphics pipeline, shader module is not present in ShaderManager.");
      return nullptr;
    }
    builder.AddShaderStage(program->Stages()[i], *module);
  }
  builder.SetDescriptorSetLayouts(program->SetLayouts());
  builder.SetPushConstantRanges(program->PushConstantRanges());
  for (const VertexStream& stream : description.vertexLayout) builder.AddVertexStream(stream);
  // The colour attachment count comes from the render pass description.
  builder.SetRenderState(description.state, static_cast<uint32_t>(description.renderPass.colour.size()));
  // cache_ is null until SetupCaching succeeds, and then the pipeline is built without a cache.
  std::unique_ptr<VulkanPipeline> pipeline = builder.Create(*renderPass, cache_.get());
  if (!pipeline) return nullptr;
  // Each entry lives on the heap, so the raw pointer kept in graphicsPipelineIndex_ stays valid
  // when graphicsPipelines_ grows or shifts.
  auto entry = std::make_unique<GraphicsPipeline>();
  entry->description = description;
  entry->hash = hash;
  entry->pipeline = std::move(pipeline);
  entry->lastFrame = CurrentFrame();
  graphicsPipelineIndex_.emplace(hash, entry.get());
  graphicsPipelines_.push_back(std::move(entry));
  graphicsTiming_.Add(ProgramClock::NowNs() - start);
  return graphicsPipelines_.back()->pipeline.get();
}

void PipelineManager::Collect() {
  ScopedLock lock(lock_);
  // Runs every frame: the list's storage is kept, and the few pipelines are counted in place.
  std::vector<const GraphicsPipeline*>& finished = scratchFinished_;
  finished.clear();
  for (const std::unique_ptr<GraphicsPipeline>& entry : graphicsPipelines_) {
    if (FrameFinished(entry->lastFrame)) finished.push_back(entry.get());
  }
  // A program is this manager's alone when every holder besides the shader manager is one of its pipelines.
  // Destroying one lets go of one holder and one pipeline alike, so the counts stay comparable.
  for (const GraphicsPipeline* entry : finished) {
    const ProgramHandle& program = entry->description.program;
    const int64_t copies = std::count_if(
        graphicsPipelines_.begin(), graphicsPipelines_.end(),
        [&](const std::unique_ptr<GraphicsPipeline>& other) { return other->description.program == program; });
    if (shaders_.ProgramHolders(program) <= copies) DestroyGraphicsPipeline(entry);
  }
}

// Matches by pointer, not by description, because several entries may share a hash. The entry is
// freed by the erase_if, so `entry` dangles afterwards.
void PipelineManager::DestroyGraphicsPipeline(const GraphicsPipeline* entry) {
  const auto [first, last] = graphicsPipelineIndex_.equal_range(entry->hash);
  for (auto indexed = first; indexed != last; ++indexed) {
    if (indexed->second == entry) {
      graphicsPipelineIndex_.erase(indexed);
      break;
    }
  }
  // Creation order is kept for the rest; the pipelines are few.
  std::erase_if(graphicsPipelines_,
                [entry](const std::unique_ptr<GraphicsPipeline>& candidate) { return candidate.get() == entry; });
}

// Without a timeline every frame counts as finished, so collection destroys candidates at once.
bool PipelineManager::FrameFinished(uint64_t frame) const {
  const FrameTimeline* timeline = Timeline();
  return timeline == nullptr || timeline->IsFinished(frame);
}

size_t PipelineManager::GraphicsPipelineCount() const {
  ScopedLock lock(lock_);
  return graphicsPipelines_.size();
}

size_t PipelineManager::RenderPassCount() const {
  ScopedLock lock(lock_);
  return renderPasses_.size();
}

// The average is total divided by count. Statistics calls this only when pipelines exist, and
// every stored pipeline was counted by Add, so count is at least 1.
void PipelineManager::AppendTiming(std::string& text, const char* heading, const Timing& timing) {
  text += heading;
  text += Milliseconds(static_cast<double>(timing.minimum)) + "/" +
          Milliseconds(static_cast<double>(timing.total) / static_cast<double>(timing.count)) + "/" +
          Milliseconds(static_cast<double>(timing.maximum));
}

std::string PipelineManager::Statistics() const {
  ScopedLock lock(lock_);
  std::string text = "Graphic Pipeline Count: " + std::to_string(graphicsPipelines_.size()) + "\n";
  if (!graphicsPipelines_.empty()) {
    AppendTiming(text, "Graphics Create Min/Avg/Max (mS): ", graphicsTiming_);
    text += "\n";
  }
  text += "Compute Pipeline Count: " + std::to_string(computePipelines_.size());
  if (!computePipelines_.empty()) AppendTiming(text, "\nCompute Create Min/Avg/Max (mS): ", computeTiming_);
  return text;
}

}  // namespace vorn
