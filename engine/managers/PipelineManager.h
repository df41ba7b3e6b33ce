// Creates graphics pipelines and render passes on demand and keeps each one for the engine's life, so a
// pass asking again with the same description gets the same object. Owns the persistent pipeline cache.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/managers/GraphicsPipelineDescription.h"
#include "vulkan/RenderPassDescription.h"

namespace vorn {

class ShaderManager;
class VulkanDevice;
class VulkanPipeline;
class VulkanPipelineCache;
class VulkanRenderPass;

class PipelineManager {
 public:
  PipelineManager(const VulkanDevice& device, ShaderManager& shaders);
  // Saves the cache, then destroys the pipelines, the render passes and the cache. The device must be idle.
  ~PipelineManager();
  PipelineManager(const PipelineManager&) = delete;
  PipelineManager& operator=(const PipelineManager&) = delete;

  // Loads the cache from the file when it exists; false (after an error line) for a directory, a
  // second call, or a cache that cannot be made. Pipelines are made without a cache until this succeeds.
  bool SetupCaching(const std::string& cacheFile);

  // Null when the render pass cannot be made. Owned by the manager until it is destroyed.
  VulkanRenderPass* GetRenderPass(const RenderPassDescription& description);
  // Null (after an error line) when the program or one of its modules is gone or creation fails.
  // Owned by the manager until it is destroyed; a later request with an equal description returns it.
  VulkanPipeline* GetGraphicsPipeline(const GraphicsPipelineDescription& description);

  std::string Statistics() const;

  size_t GraphicsPipelineCount() const { return graphicsPipelines_.size(); }
  size_t RenderPassCount() const { return renderPasses_.size(); }
  const VulkanPipelineCache* Cache() const { return cache_.get(); }

 private:
  struct Timing {
    int64_t minimum = std::numeric_limits<int64_t>::max();
    int64_t total = 0;
    int64_t maximum = 0;
    void Add(int64_t elapsedNs);
  };
  static void AppendTiming(std::string& text, const char* heading, const Timing& timing, size_t count);
  VulkanPipeline* CreateGraphicsPipeline(const GraphicsPipelineDescription& description);

  const VulkanDevice& device_;
  ShaderManager& shaders_;
  std::unique_ptr<VulkanPipelineCache> cache_;
  // In creation order; the hash maps point into them by position, so lookups do not scan.
  std::vector<std::unique_ptr<VulkanRenderPass>> renderPasses_;
  std::vector<std::pair<GraphicsPipelineDescription, std::unique_ptr<VulkanPipeline>>> graphicsPipelines_;
  // Nothing makes compute pipelines yet; they would be counted and timed here.
  std::vector<std::unique_ptr<VulkanPipeline>> computePipelines_;
  std::unordered_multimap<uint64_t, size_t> renderPassIndex_;
  std::unordered_multimap<uint64_t, size_t> graphicsPipelineIndex_;
  Timing graphicsTiming_;
  Timing computeTiming_;
};

}  // namespace vorn
