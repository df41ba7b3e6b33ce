// Creates graphics pipelines and render passes on demand and keeps each one while its program is in use,
// so a pass asking again with the same description gets the same object. Owns the persistent pipeline cache.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/managers/GraphicsPipelineDescription.h"
#include "threading/RecursiveLock.h"
#include "vulkan/RenderPassDescription.h"
#include "vulkan/VulkanHpp.h"
#include "vulkan/handles/GarbageBin.h"

namespace vorn {

class ShaderManager;
class VulkanDevice;
class VulkanPipeline;
class VulkanPipelineCache;
class VulkanRenderPass;

class PipelineManager : public GarbageBin {
 public:
  // The engine registers it in its garbage bins, like the shader manager: each collection then destroys
  // the pipelines whose program only this manager still holds (a reload replaced it, or its user let go
  // of it) once every frame they were handed out in has finished on the bins' timeline. In no bin list,
  // nothing is in flight and collecting is the owner's call.
  PipelineManager(const VulkanDevice& device, ShaderManager& shaders);
  // Saves the cache, then destroys the pipelines, the render passes and the cache. The device must be idle.
  ~PipelineManager() override;
  PipelineManager(const PipelineManager&) = delete;
  PipelineManager& operator=(const PipelineManager&) = delete;

  // Loads the cache from the file when it exists; false (after an error line) for a directory, a
  // second call, or a cache that cannot be made. Pipelines are made without a cache until this succeeds.
  bool SetupCaching(const std::string& cacheFile);

  // Null when the render pass cannot be made. Owned by the manager until it is destroyed.
  VulkanRenderPass* GetRenderPass(const RenderPassDescription& description);
  // Null (after an error line) when the program or one of its modules is gone, its stages cannot make a
  // graphics pipeline, or creation fails. A later request with an equal description returns the same one.
  // The pointer stays valid while anybody besides this manager holds the program, and at least until the
  // frame current on the timeline now has finished.
  VulkanPipeline* GetGraphicsPipeline(const GraphicsPipelineDescription& description);
  // The same without a description to copy: a known pipeline is found from the parts alone.
  VulkanPipeline* GetGraphicsPipeline(const GraphicsPipelineKey& key);

  std::string Statistics() const;

  // Render thread, at the start of each frame (and in a reclamation step, from any thread): destroys the
  // pipelines described above.
  void Collect() override;
  // Nothing is kept for reuse.
  void Reclaim() override {}

  size_t GraphicsPipelineCount() const;
  size_t RenderPassCount() const;
  const VulkanPipelineCache* Cache() const { return cache_.get(); }

 private:
  struct Timing {
    int64_t minimum = std::numeric_limits<int64_t>::max();
    int64_t total = 0;
    int64_t maximum = 0;
    // Creations measured: pipelines destroyed since still count, so the average stays a true average.
    uint64_t count = 0;
    void Add(int64_t elapsedNs);
  };
  struct GraphicsPipeline {
    // Holds a copy of the program handle, so the program lives as long as the pipeline.
    GraphicsPipelineDescription description;
    uint64_t hash = 0;
    std::unique_ptr<VulkanPipeline> pipeline;
    // The newest frame it was handed out in.
    uint64_t lastFrame = 0;
  };
  static void AppendTiming(std::string& text, const char* heading, const Timing& timing);
  VulkanPipeline* CreateGraphicsPipeline(const GraphicsPipelineDescription& description, uint64_t hash);
  // Whether the device can make a graphics pipeline from these stages; an error line when not.
  bool CanMakeGraphicsPipeline(const std::vector<vk::ShaderStageFlagBits>& stages) const;
  void DestroyGraphicsPipeline(const GraphicsPipeline* entry);

  // On the timeline of the bins this manager is in; outside a bin list nothing is in flight.
  bool FrameFinished(uint64_t frame) const;

  const VulkanDevice& device_;
  ShaderManager& shaders_;
  // Collection may come from a reclamation step on another thread while the render thread asks for pipelines.
  mutable RecursiveLock lock_;
  std::unique_ptr<VulkanPipelineCache> cache_;
  // In creation order; the hash maps point into them, so lookups do not scan.
  std::vector<std::unique_ptr<VulkanRenderPass>> renderPasses_;
  std::vector<std::unique_ptr<GraphicsPipeline>> graphicsPipelines_;
  // Collect's list, kept from frame to frame.
  std::vector<const GraphicsPipeline*> scratchFinished_;
  // Nothing makes compute pipelines yet; they would be counted and timed here.
  std::vector<std::unique_ptr<VulkanPipeline>> computePipelines_;
  std::unordered_multimap<uint64_t, size_t> renderPassIndex_;
  std::unordered_multimap<uint64_t, GraphicsPipeline*> graphicsPipelineIndex_;
  Timing graphicsTiming_;
  Timing computeTiming_;
};

}  // namespace vorn
