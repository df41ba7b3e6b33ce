// The engine: creation in a fixed order with partial teardown, the frame step, and the statistics texts.
#include "framework/engine/GraphicsEngine.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "engine/managers/BufferManager.h"
#include "engine/managers/ImageManager.h"
#include "engine/managers/PipelineManager.h"
#include "engine/managers/SyncManager.h"
#include "engine/managers/TransferManager.h"
#include "engine/shaders/ShaderManager.h"
#include "framework/engine/EngineText.h"
#include "framework/engine/FrameContext.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/OutputSetup.h"
#include "output/GfxOutputManager.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "threading/ProgramClock.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanInstance.h"
#include "vulkan/VulkanMemoryAllocator.h"

namespace vorn {

namespace {

// Uses printf's "%.*f" with decimals as the precision: Fixed(16.666, 1) gives "16.7".
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

// Bytes over 1024 × 1024 with one decimal: 268435456 bytes give "256.0".
std::string Megabytes(uint64_t bytes) { return Fixed(static_cast<double>(bytes) / 1024.0 / 1024.0, 1); }

// Seven lines per heap or memory type; unusedBytes is shown as reserved memory, and the caller
// picks the allocation-count label.
void AppendAllocatorBlock(std::string& text, const MemoryStatistics& s, const char* allocationsLabel) {
  text += "Num Blocks: " + std::to_string(s.blockCount) + "\n";
  text += std::string(allocationsLabel) + std::to_string(s.allocationCount) + "\n";
  text += "Num Unused Ranges: " + std::to_string(s.unusedRangeCount) + "\n";
  text += "Used Memory (MB): " + Megabytes(s.usedBytes) + "\n";
  text += "Reserved Memory (MB): " + Megabytes(s.unusedBytes) + "\n";
  text += "Allocation Size Min/Avg/Max (MB): " + Megabytes(s.allocationSizeMin) + "/" + Megabytes(s.allocationSizeAvg) +
          "/" + Megabytes(s.allocationSizeMax) + "\n";
  text += "Unused Range Size Min/Avg/Max (MB): " + Megabytes(s.unusedRangeSizeMin) + "/" +
          Megabytes(s.unusedRangeSizeAvg) + "/" + Megabytes(s.unusedRangeSizeMax) + "\n";
}

}  // namespace

GraphicsEngine::GraphicsEngine() = default;

std::unique_ptr<GraphicsEngine> GraphicsEngine::Create(const ApplicationIdentity& identity,
                                                       InstanceRequirements instanceRequirements,
                                                       DeviceRequirements deviceRequirements,
                                                       const std::optional<DeviceMatch>& match) {
  VORN_INFO("Creating GraphicsEngine.");
  LogScope scope;
  // Plain new because the constructor is private. Each later return of null drops this engine, and
  // its destructor copes with what was never made: null contexts are skipped and Device() is null
  // without a device.
  std::unique_ptr<GraphicsEngine> engine(new GraphicsEngine());

  // Or-ed in, so queue flags the caller asked for are kept.
  deviceRequirements.queueFlags |= vk::QueueFlagBits::eGraphics | vk::QueueFlagBits::eTransfer;
  vk::PhysicalDeviceFeatures required;
  required.fillModeNonSolid = VK_TRUE;
  required.textureCompressionBC = VK_TRUE;
  deviceRequirements.AddRequiredFeatures(required);
  vk::PhysicalDeviceFeatures optional;
  optional.wideLines = VK_TRUE;
  optional.largePoints = VK_TRUE;
  deviceRequirements.AddOptionalFeatures(optional);

  engine->ownedInstance_ = VulkanInstance::Create(identity, std::move(instanceRequirements));
  // instance_ is the pointer every later call goes through; it is null when creation failed, which
  // the next check catches.
  engine->instance_ = engine->ownedInstance_.get();
  if (engine->instance_ == nullptr) {
    VORN_ERROR("Failed creating GraphicsEngine, VulkanInstance is required to open a GPU device.");
    return nullptr;
  }
  // Prefer the device OpenGL runs on; any suitable device will do otherwise.
  if (match) engine->device_ = engine->instance_->OpenDevice(deviceRequirements, &*match);
  // Also reached when the match found no device, so a failed preference falls back to any suitable
  // device; Device() is null while device_ is invalid.
  if (engine->Device() == nullptr) engine->device_ = engine->instance_->OpenDevice(deviceRequirements);
  if (engine->Device() == nullptr) {
    VORN_ERROR("Failed creating GraphicsEngine, no suitable GPU device could be found.");
    return nullptr;
  }
  if (!engine->InitializeManagers(identity)) return nullptr;
  VORN_INFO("GraphicsEngine creation succeeded.");
  return engine;
}

// Creation order follows the references the managers take: the pipeline manager needs the shader
// manager, the transfer manager the image and buffer managers, and the frame contexts all of
// Managers(), so they come last.
bool GraphicsEngine::InitializeManagers(const ApplicationIdentity& identity) {
  VORN_INFO("Initializing Managers.");
  LogScope scope;
  VulkanDevice& device = *Device();

  syncManager_ = SyncManager::Create(device, garbageBins_);
  shaderManager_ = std::make_unique<ShaderManager>(&device);
  // Registered with the garbage bins, so the bins' collection covers this manager.
  garbageBins_.Register(*shaderManager_);
  pipelineManager_ = std::make_unique<PipelineManager>(device, *shaderManager_);
  // Collected too, so pipelines of replaced shader programs go once no frame in flight uses them.
  garbageBins_.Register(*pipelineManager_);
  // Without a cache the engine runs on; the manager has said why.
  const std::string localData = File::GetSpecialLocation(File::SpecialLocation::LocalUserApplicationData);
  // Without a user data folder no cache is set up; otherwise both caches live in
  // <data>/<organisation>/<applicationName>.
  if (!localData.empty()) {
    const std::string folder = File::Join(File::Join(localData, identity.organisation), identity.applicationName);
    (void)pipelineManager_->SetupCaching(File::Join(folder, "PipelineCache.bin"));
    shaderManager_->SetupCaching(File::Join(folder, "ShaderCache.bin"));
  }
  imageManager_ = ImageManager::Create(device, garbageBins_);
  if (!imageManager_) {
    VORN_ERROR("Failed initializing GraphicsEngine, failed creating image manager.");
    return false;
  }
  bufferManager_ = BufferManager::Create(device, garbageBins_);
  transferManager_ = TransferManager::Create(device, *imageManager_, *bufferManager_, garbageBins_);
  if (!transferManager_) {
    VORN_ERROR("Failed initializing GraphicsEngine, failed creating transfer manager.");
    return false;
  }
  outputManager_ = std::make_unique<GfxOutputManager>(device);
  // One context per frame in flight, each built on the finished set of managers.
  for (std::unique_ptr<FrameContext>& context : frameContexts_)
    context = std::make_unique<FrameContext>(device, Managers());
  VORN_INFO("Successfully initialized the managers.");
  return true;
}

GraphicsEngine::~GraphicsEngine() {
  VORN_INFO("Destroying GraphicsEngine.");
  LogScope scope;
  // Each context is reset before it is destroyed, as in every frame; contexts never made after a
  // failed creation are skipped.
  for (std::unique_ptr<FrameContext>& context : frameContexts_) {
    if (!context) continue;
    context->Reset();
    context.reset();
  }
  // The device is idled and the timeline finished before any manager goes.
  if (VulkanDevice* device = Device()) device->WaitIdle();
  garbageBins_.Timeline().FinishAll();
  // Managers go before those they hold references to: pipelines before shaders, transfers before
  // buffers and images.
  outputManager_.reset();
  pipelineManager_.reset();
  shaderManager_.reset();
  transferManager_.reset();
  bufferManager_.reset();
  imageManager_.reset();
  syncManager_.reset();
  // The device is closed through the instance that opened it, then the instance goes; resetting
  // device_ makes Device() null from here on.
  if (instance_ != nullptr && device_.IsValid()) instance_->CloseDevice(device_);
  device_ = Handle();
  ownedInstance_.reset();
  instance_ = nullptr;
  VORN_INFO("Successfully destroyed the GraphicsEngine.");
}

VulkanDevice* GraphicsEngine::Device() const {
  // Resolved through the instance on every call rather than cached.
  return instance_ != nullptr && device_.IsValid() ? instance_->Device(device_) : nullptr;
}

// Non-owning pointers, null for any manager not made yet.
EngineManagers GraphicsEngine::Managers() const {
  return EngineManagers{syncManager_.get(),  shaderManager_.get(), pipelineManager_.get(),
                        imageManager_.get(), bufferManager_.get(), transferManager_.get()};
}

void GraphicsEngine::BeginTimelineFrame(size_t slot) {
  // Every frame runs on the graphics queue in order, and a context's reset waited for its frame (or for
  // the queues to idle after a frame without a fence): that frame and all before it are done. The other
  // contexts' fences are only polled.
  completedFrame_ = std::max(completedFrame_, contextFrames_[slot]);
  // Worked case: frames 1, 2, 3 ran in slots 0, 1, 2. Beginning frame 4 in slot 0 sets
  // completedFrame_ to at least 1; if slot 2's fence is done it becomes 3, since frame 2 then
  // finished too. Frames at or below completedFrame_ are skipped, so a later poll never lowers it.
  for (size_t other = 0; other < kFramesInFlight; ++other) {
    if (other == slot || contextFrames_[other] <= completedFrame_) continue;
    if (frameContexts_[other]->Graph().PollFinished()) completedFrame_ = contextFrames_[other];
  }
  // Frame numbers start at 1; a zero in contextFrames_ marks a context that never ran, which the
  // loop above skips.
  contextFrames_[slot] = ++frameNumber_;
  garbageBins_.Timeline().BeginFrame(frameNumber_, completedFrame_);
}

bool GraphicsEngine::RenderFrame(RenderStrategy& strategy) {
  const int64_t now = ProgramClock::NowNs();
  // Averaged over windows longer than a second: 90 frames counted over 1.5 s give 60 FPS.
  if (now - lastRateUpdateNs_ > 1000000000) {
    framesPerSecond_ = static_cast<float>(static_cast<double>(framesSinceRateUpdate_) /
                                          (static_cast<double>(now - lastRateUpdateNs_) / 1e9));
    framesSinceRateUpdate_ = 0;
    lastRateUpdateNs_ = now;
  }
  // Targets first: without one (a minimised window) there is no frame, and resetting a context and
  // collecting for it would be work for nothing on every call.
  outputManager_->AcquireTargets(targets_);
  lastFrameHadTargets_ = !targets_.empty();
  if (targets_.empty()) return false;

  // Contexts are used round-robin, 0, 1, 2, 0 and so on; the index only advances for frames that
  // had targets.
  const size_t slot = frameIndex_;
  frameIndex_ = (frameIndex_ + 1) % kFramesInFlight;
  FrameContext& context = *frameContexts_[slot];
  // The reset comes before BeginTimelineFrame, which counts this context's previous frame as
  // finished, and collection runs only after the timeline knows which frames are done.
  context.Reset();
  BeginTimelineFrame(slot);
  garbageBins_.CollectAll();

  // Every target goes into the graph, so the graph clears those no pass draws into (and those past
  // the OutputSetup's 51 entries, which the strategy never sees). One the graph refuses is given back.
  OutputSetup setup;
  FrameGraph& graph = context.Graph();
  // Reused across frames, so emptied first.
  presented_.clear();
  withdrawn_.clear();
  for (const GfxAcquiredTarget& acquired : targets_) {
    const GfxOutputTarget& target = acquired.target;
    const FrameGraphImage image = graph.RegisterExternalOutput(*target.image, target.semaphore, target.finalLayout,
                                                               target.presentFamily, target.uiScale);
    if (image.IsNull()) {
      withdrawn_.push_back(acquired);
      continue;
    }
    presented_.push_back(acquired);
    if (setup.count < OutputSetup::kMaxOutputs) {
      // Each entry pairs the output's index and id with the target's size and its graph image.
      setup.Add(OutputIdentifier{acquired.output.Index(), acquired.output.Id()}, target.image->Description().width,
                target.image->Description().Height(), image);
    }
  }
  FrameBlackboard& blackboard = context.Blackboard();
  // The setup joins the allocator pointer the context reset stored, so Build finds both.
  blackboard.Set(setup);

  strategy.Build(graph, blackboard);
  strategy.BeforeExecution(blackboard);
  bool result = false;
  const bool compiled = graph.Compile();
  // The final plan lists clears for outputs no pass wrote; the warning is given once per engine,
  // not once per frame.
  if (compiled && !graph.Plan().final.clears.empty() && !warnedUnrenderedOutput_) {
    warnedUnrenderedOutput_ = true;
    VORN_WARN("An output had no pass drawing into it; it is cleared to black for the frame.");
  }
  // Only frames that executed count towards the frame rate.
  if (compiled && graph.Execute()) {
    ++framesSinceRateUpdate_;
    result = true;
  } else if (!presented_.empty() && !graph.GiveBack()) {
    // Nothing could be recorded: the outputs take their images back without presenting them.
    withdrawn_.insert(withdrawn_.end(), presented_.begin(), presented_.end());
    presented_.clear();
  }
  // Withdrawn targets go back before presenting; when GiveBack succeeded after a failure, the
  // presented list still goes to PresentTargets below.
  if (!withdrawn_.empty()) outputManager_->WithdrawTargets(withdrawn_);
  outputManager_->PresentTargets(presented_);
  // Called on every path once Build ran.
  strategy.AfterExecution(blackboard);
  return result;
}

// The frame text needs only the managers and is written even without a device; the device and
// memory-type texts need the device and are left untouched without one.
void GraphicsEngine::Statistics(std::string* frameText, std::string* deviceText, std::string* memoryTypeText) const {
  VulkanDevice* device = Device();
  if (frameText != nullptr) {
    std::string& text = *frameText;
    // Milliseconds per frame are derived from the rate: 60 FPS gives "60.00 (16.7ms)".
    text = "FPS: " + Fixed(framesPerSecond_, 2) + " (" + Fixed(1000.0f / framesPerSecond_, 1) + "ms)\n\n";
    text += imageManager_->Statistics() + "\n\n";
    text += bufferManager_->Statistics() + "\n\n";
    text += transferManager_->Statistics() + "\n\n";
    text += shaderManager_->Statistics() + "\n\n";
    text += pipelineManager_->Statistics() + "\n\n";
    text += syncManager_->Statistics() + "\n\n";
    text += "Num Outputs: " + std::to_string(outputManager_->OutputCount());
  }
  if (device == nullptr) return;
  const VulkanPhysicalDevice& physical = device->Physical();
  const vk::PhysicalDeviceMemoryProperties& memory = physical.memoryProperties;
  // Fetched once and shared by both device texts.
  const AllocatorStatistics statistics = device->Allocator().Statistics();
  if (deviceText != nullptr) {
    std::string& text = *deviceText;
    text = "Device Name: " + physical.Name() + "\n";
    text += "Device Type: " + EngineText::DeviceType(physical.properties.deviceType) + "\n\n";
    for (uint32_t heap = 0; heap < memory.memoryHeapCount; ++heap) {
      text += "Memory Heap: " + std::to_string(heap) + "\n";
      text += "Max Size (MB): " + Megabytes(memory.memoryHeaps[heap].size) + "\n";
      text += "Flags: " + EngineText::HeapFlags(memory.memoryHeaps[heap].flags) + "\n";
      // A heap the allocator statistics do not reach reports zeros rather than indexing past the
      // vector.
      AppendAllocatorBlock(text,
                           heap < statistics.memoryHeaps.size() ? statistics.memoryHeaps[heap] : MemoryStatistics{},
                           "Num Allocations: ");
      text += "\n";
    }
  }
  if (memoryTypeText != nullptr) {
    std::string& text = *memoryTypeText;
    // Cleared because the loop only appends; the device text is started by assignment instead.
    text.clear();
    for (uint32_t type = 0; type < memory.memoryTypeCount; ++type) {
      text += "Memory Type: " + std::to_string(type) + "\n";
      text += "Heap Index: " + std::to_string(memory.memoryTypes[type].heapIndex) + "\n";
      text += "Flags: " + EngineText::MemoryProperties(memory.memoryTypes[type].propertyFlags) + "\n";
      AppendAllocatorBlock(text,
                           type < statistics.memoryTypes.size() ? statistics.memoryTypes[type] : MemoryStatistics{},
                           "Num Allocation: ");
      text += "\n";
    }
  }
}

}  // namespace vorn
