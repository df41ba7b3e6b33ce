// Pipeline and render pass caching by description, pipeline creation from shader programs, timing.
#include "engine/managers/PipelineManager.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "engine/shaders/ShaderManager.h"
#include "engine/shaders/ShaderProgram.h"
#include "engine/shaders/ShaderReflection.h"
#include "framework/threading/ProgramClock.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "vulkan/VulkanPipeline.h"
#include "vulkan/VulkanPipelineBuilder.h"
#include "vulkan/VulkanPipelineCache.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanShaderModule.h"

namespace vorn {

namespace {

bool NamesDirectory(const std::string& path) {
  if (File::IsDirectoryPath(path)) return true;
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

std::string Milliseconds(double nanoseconds) { return Text::FormatFloat(nanoseconds / 1000000.0, 1); }

}  // namespace

void PipelineManager::Timing::Add(int64_t elapsedNs) {
  minimum = std::min(minimum, elapsedNs);
  maximum = std::max(maximum, elapsedNs);
  total += elapsedNs;
}

PipelineManager::PipelineManager(const VulkanDevice& device, ShaderManager& shaders)
    : device_(device), shaders_(shaders) {}

PipelineManager::~PipelineManager() {
  if (cache_) cache_->Save();
  computePipelines_.clear();
  graphicsPipelines_.clear();
  renderPasses_.clear();
  cache_.reset();
}

bool PipelineManager::SetupCaching(const std::string& cacheFile) {
  VORN_INFO("Setting up PipelineManager caching.");
  std::optional<LogScope> scope(std::in_place);
  if (NamesDirectory(cacheFile)) {
    scope.reset();
    VORN_ERROR("Failed setting up PipelineManager caching, cacheFile must not be a directory.");
    return false;
  }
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
  const uint64_t hash = GraphicsPipelineDescription::HashRenderPass(description);
  const auto [first, last] = renderPassIndex_.equal_range(hash);
  for (auto entry = first; entry != last; ++entry) {
    VulkanRenderPass* renderPass = renderPasses_[entry->second].get();
    if (renderPass->Description() == description) return renderPass;
  }
  std::unique_ptr<VulkanRenderPass> renderPass = VulkanRenderPass::Create(device_, description);
  if (!renderPass) return nullptr;
  renderPassIndex_.emplace(hash, renderPasses_.size());
  renderPasses_.push_back(std::move(renderPass));
  return renderPasses_.back().get();
}

VulkanPipeline* PipelineManager::GetGraphicsPipeline(const GraphicsPipelineDescription& description) {
  const uint64_t hash = description.Hash();
  const auto [first, last] = graphicsPipelineIndex_.equal_range(hash);
  for (auto entry = first; entry != last; ++entry) {
    auto& [known, pipeline] = graphicsPipelines_[entry->second];
    if (known == description) return pipeline.get();
  }
  VulkanPipeline* pipeline = CreateGraphicsPipeline(description);
  if (pipeline) graphicsPipelineIndex_.emplace(hash, graphicsPipelines_.size() - 1);
  return pipeline;
}

VulkanPipeline* PipelineManager::CreateGraphicsPipeline(const GraphicsPipelineDescription& description) {
  const VulkanRenderPass* renderPass = GetRenderPass(description.renderPass);
  if (!renderPass) return nullptr;
  const ShaderProgram* program = shaders_.GetProgramObject(description.program);
  if (!program) {
    VORN_ERROR("Cannot create graphics pipeline, shader program is not present in ShaderManager.");
    return nullptr;
  }
  const int64_t start = ProgramClock::NowNs();
  VulkanPipelineBuilder builder(device_);
  for (const ModuleHandle& handle : program->Modules()) {
    const VulkanShaderModule* module = shaders_.GetModuleObject(handle);
    if (!module) {
      VORN_ERROR("Cannot create graphics pipeline, shader module is not present in ShaderManager.");
      return nullptr;
    }
    // Modules do not record their stage; their SPIR-V entry point names it.
    const std::optional<ShaderReflection> reflection = ShaderReflection::Reflect(module->Words());
    if (!reflection) return nullptr;
    builder.AddShaderStage(reflection->stage, *module);
  }
  builder.SetDescriptorSetLayouts(program->SetLayouts());
  builder.SetPushConstantRanges(program->PushConstantRanges());
  for (const VertexStream& stream : description.vertexLayout) builder.AddVertexStream(stream);
  builder.SetRenderState(description.state, static_cast<uint32_t>(description.renderPass.colour.size()));
  std::unique_ptr<VulkanPipeline> pipeline = builder.Create(*renderPass, cache_.get());
  if (!pipeline) return nullptr;
  graphicsPipelines_.emplace_back(description, std::move(pipeline));
  graphicsTiming_.Add(ProgramClock::NowNs() - start);
  return graphicsPipelines_.back().second.get();
}

void PipelineManager::AppendTiming(std::string& text, const char* heading, const Timing& timing, size_t count) {
  text += heading;
  text += Milliseconds(static_cast<double>(timing.minimum)) + "/" +
          Milliseconds(static_cast<double>(timing.total) / static_cast<double>(count)) + "/" +
          Milliseconds(static_cast<double>(timing.maximum));
}

std::string PipelineManager::Statistics() const {
  std::string text = "Graphic Pipeline Count: " + std::to_string(graphicsPipelines_.size()) + "\n";
  if (!graphicsPipelines_.empty()) {
    AppendTiming(text, "Graphics Create Min/Avg/Max (mS): ", graphicsTiming_, graphicsPipelines_.size());
    text += "\n";
  }
  text += "Compute Pipeline Count: " + std::to_string(computePipelines_.size());
  if (!computePipelines_.empty()) {
    AppendTiming(text, "\nCompute Create Min/Avg/Max (mS): ", computeTiming_, computePipelines_.size());
  }
  return text;
}

}  // namespace vorn
