// The root of the Vulkan renderer: instance, device, managers, outputs and three frames in flight; one
// frame per RenderFrame call on the render thread, and the statistics texts of the overlay.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vulkan/handles/GarbageBins.h"
#include "vulkan/handles/Handle.h"
#include "graph/RenderPassRenderer.h"
#include "output/GfxOutputManager.h"
#include "vulkan/ApplicationIdentity.h"
#include "vulkan/DeviceMatch.h"
#include "vulkan/DeviceRequirements.h"
#include "vulkan/InstanceRequirements.h"

namespace vorn {

class BufferManager;
class FrameBlackboard;
class FrameContext;
class FrameGraph;
class GfxOutputManager;
class ImageManager;
class PipelineManager;
class ShaderManager;
class SyncManager;
class TransferManager;
class VulkanDevice;
class VulkanInstance;

// The six managers, non-owning, as the application and the passes use them.
using EngineManagers = RendererManagers;

// How the application builds each frame. Render thread.
class RenderStrategy {
 public:
  virtual ~RenderStrategy() = default;
  // Adds this frame's passes. The blackboard holds the frame's OutputSetup and TransientAllocator*.
  virtual void Build(FrameGraph& graph, FrameBlackboard& blackboard) = 0;
  // After Build, before the graph is compiled.
  virtual void BeforeExecution(FrameBlackboard& blackboard) { (void)blackboard; }
  // After the graph ran, also when compiling or executing failed.
  virtual void AfterExecution(FrameBlackboard& blackboard) { (void)blackboard; }
};

class GraphicsEngine {
 public:
  static constexpr size_t kFramesInFlight = 3;

  // Main thread. A fully made engine, or null after the failing step's error line (what was made is
  // destroyed again). The device requirements gain graphics and transfer queues, fillModeNonSolid and
  // textureCompressionBC, and optionally wideLines and largePoints. A match that finds no device is
  // retried without it.
  static std::unique_ptr<GraphicsEngine> Create(const ApplicationIdentity& identity,
                                                InstanceRequirements instanceRequirements,
                                                DeviceRequirements deviceRequirements,
                                                const std::optional<DeviceMatch>& match = std::nullopt);
  // Main thread, after the render thread stopped: waits for every frame, then tears down in order.
  ~GraphicsEngine();
  GraphicsEngine(const GraphicsEngine&) = delete;
  GraphicsEngine& operator=(const GraphicsEngine&) = delete;

  // Render thread. True when a frame was built, executed and presented. False without calling the
  // strategy, and without touching a frame context, when no output gave a target this frame (a
  // minimised window): the caller should wait rather than spin then (see LastFrameHadTargets). False
  // also when compiling or executing failed: the acquired targets are then cleared and presented all
  // the same (or given back to their outputs), so no output is left holding an image.
  bool RenderFrame(RenderStrategy& strategy);
  // Whether the last RenderFrame found any output target.
  bool LastFrameHadTargets() const { return lastFrameHadTargets_; }

  // Render thread (the overlay draws during the frame). Writes each text whose pointer is not null.
  void Statistics(std::string* frameText, std::string* deviceText, std::string* memoryTypeText) const;

  // Null once the device no longer resolves.
  VulkanDevice* Device() const;
  VulkanInstance& Instance() const { return *instance_; }
  SyncManager& Sync() const { return *syncManager_; }
  ShaderManager& Shaders() const { return *shaderManager_; }
  PipelineManager& Pipelines() const { return *pipelineManager_; }
  ImageManager& Images() const { return *imageManager_; }
  BufferManager& Buffers() const { return *bufferManager_; }
  TransferManager& Transfers() const { return *transferManager_; }
  GfxOutputManager& Outputs() const { return *outputManager_; }
  EngineManagers Managers() const;
  GarbageBins& Bins() { return garbageBins_; }
  // Frames per second of the last whole second; 0 before the first second has passed.
  float FramesPerSecond() const { return framesPerSecond_; }

 private:
  GraphicsEngine();
  bool InitializeManagers(const ApplicationIdentity& identity);
  // Numbers the frame that uses context `slot` (just reset) and tells the timeline which frames are done.
  void BeginTimelineFrame(size_t slot);

  VulkanInstance* instance_ = nullptr;
  std::unique_ptr<VulkanInstance> ownedInstance_;
  Handle device_;
  std::unique_ptr<SyncManager> syncManager_;
  std::unique_ptr<ShaderManager> shaderManager_;
  std::unique_ptr<PipelineManager> pipelineManager_;
  std::unique_ptr<ImageManager> imageManager_;
  std::unique_ptr<BufferManager> bufferManager_;
  std::unique_ptr<TransferManager> transferManager_;
  std::unique_ptr<GfxOutputManager> outputManager_;
  GarbageBins garbageBins_;
  std::array<std::unique_ptr<FrameContext>, kFramesInFlight> frameContexts_;
  uint64_t frameIndex_ = 0;
  uint64_t framesSinceRateUpdate_ = 0;
  int64_t lastRateUpdateNs_ = 0;
  float framesPerSecond_ = 0.0f;
  // Frame numbers for the timeline: the last one begun, the one each context ran last, the newest known
  // to have finished.
  uint64_t frameNumber_ = 0;
  std::array<uint64_t, kFramesInFlight> contextFrames_{};
  uint64_t completedFrame_ = 0;
  bool lastFrameHadTargets_ = false;
  bool warnedUnrenderedOutput_ = false;
  // Render thread only, reused every frame.
  std::vector<GfxAcquiredTarget> targets_;
  std::vector<GfxAcquiredTarget> presented_;
  std::vector<GfxAcquiredTarget> withdrawn_;
};

}  // namespace vorn
