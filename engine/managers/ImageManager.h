// Owns the engine's ordinary images, registered wrapper images and every sampler; released images are
// kept cold and handed out again to the next request with the same description.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/managers/EngineHandles.h"
#include "threading/RecursiveLock.h"
#include "vulkan/ImageDescription.h"
#include "vulkan/SamplerConfig.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanSampler.h"
#include "vulkan/handles/ColdList.h"
#include "vulkan/handles/GarbageBin.h"
#include "vulkan/handles/HandleTable.h"

namespace vorn {

class GarbageBins;
class VulkanDevice;

class ImageManager : public GarbageBin {
 public:
  // Every combination of the configuration's filters and address modes.
  static constexpr uint32_t kSamplerCount = 216;
  // How a new image is made; tests pass one that fails on purpose.
  using ImageMaker = std::function<std::unique_ptr<VulkanImage>(const VulkanDevice&, const ImageDescription&)>;

  // Registers the manager in `bins` and makes all samplers. Null after an error line when the device
  // allows too few samplers or one cannot be made.
  static std::unique_ptr<ImageManager> Create(const VulkanDevice& device, GarbageBins& bins, ImageMaker maker = {});
  // Destroys every image, whether or not handles still refer to it.
  ~ImageManager() override;

  // Reuses the oldest cold image with an identical description that no running frame may still use,
  // else makes one (reclaim-and-retry on failure). Invalid when both attempts fail, and invalid after
  // an error line for a description with no width (the device would refuse it).
  ImageHandle CreateImage(const ImageDescription& description);
  // Takes an image made elsewhere; it is destroyed, never recycled, once nobody refers to it.
  // An empty pointer gives an invalid handle.
  ImageHandle RegisterWrapper(std::unique_ptr<VulkanImage> image);
  // Null for a stale or invalid handle.
  VulkanImage* GetImage(const ImageHandle& handle) const;
  // A configuration without a sampler is a programming error and stops the program.
  const VulkanSampler& GetSampler(const SamplerConfig& config) const;
  std::string Statistics() const;
  // Images the manager holds, in use or cold, and their memory.
  struct Held {
    size_t images = 0;
    uint64_t bytes = 0;
  };
  Held HeldImages() const;

  // How long an image stays cold for a request of its description before it is destroyed: a window
  // dragged through many sizes leaves an image of each, and they go this long after the drag.
  static constexpr int64_t kDefaultColdLifetimeNs = 2'000'000'000;
  void SetColdLifetime(int64_t nanoseconds);

  // Images nobody refers to go cold (wrappers are doomed); doomed wrappers whose frames finished go, and so
  // do cold images past their lifetime whose frames finished.
  void Collect() override;
  // Destroys the cold images no running frame may still use; the others stay for a later step.
  void Reclaim() override;

  // minFilter*256 + magFilter*128 + mipmapMode*64 + addressU*16 + addressV*4 + addressW.
  static uint16_t PackSamplerKey(const SamplerConfig& config);

 private:
  ImageManager(const VulkanDevice& device, GarbageBins& bins, ImageMaker maker);
  bool CreateSamplers();
  ImageHandle Insert(std::unique_ptr<VulkanImage> image);

  const VulkanDevice& device_;
  GarbageBins& bins_;
  ImageMaker maker_;
  mutable RecursiveLock lock_;
  HandleTable<VulkanImage, ImageHandle> images_;
  std::set<const VulkanImage*> wrappers_;
  ColdList<VulkanImage> cold_;
  int64_t coldLifetimeNs_ = kDefaultColdLifetimeNs;
  // Wrappers nobody refers to, destroyed once no frame that may have used them still runs.
  ColdList<VulkanImage> doomed_;
  // Indexed by the packed key; written only while the manager is created.
  std::array<std::unique_ptr<VulkanSampler>, 512> samplers_;
};

}  // namespace vorn
