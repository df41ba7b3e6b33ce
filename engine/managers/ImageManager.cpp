// Image creation with cold reuse, wrapper images, the precreated samplers and the image statistics.
#include "engine/managers/ImageManager.h"

#include <algorithm>

#include "platform/Log.h"
#include "platform/Text.h"
#include "threading/ProgramClock.h"
#include "vulkan/ImageFormat.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/handles/GarbageBins.h"
#include "vulkan/handles/ReclaimAndRetry.h"

namespace vorn {

namespace {
// Divides by 2^20 and keeps one decimal: 3145728 bytes gives "3.0".
std::string Mebibytes(uint64_t bytes) { return Text::FormatFloat(static_cast<double>(bytes) / 1048576.0, 1); }

// Only values up to the last filter and the last address mode pass. Anything larger could pack
// onto another configuration's slot or beyond the 512-entry table.
bool InRange(const SamplerConfig& config) {
  auto filter = [](SamplerConfig::Filter f) { return f <= SamplerConfig::Linear; };
  auto address = [](SamplerConfig::AddressMode m) { return m <= SamplerConfig::RepeatMirrored; };
  return filter(config.minFilter) && filter(config.magFilter) && filter(config.mipmapMode) &&
         address(config.addressU) && address(config.addressV) && address(config.addressW);
}
}  // namespace

// With filters of 0 or 1 and address modes of 0 to 2, each term stays below the next weight, so
// keys are distinct and at most 490. For example, min 1, mag 0, mip 1, u 2, v 1, w 0 gives
// 256+64+32+4 = 356.
uint16_t ImageManager::PackSamplerKey(const SamplerConfig& config) {
  return static_cast<uint16_t>(config.minFilter * 256 + config.magFilter * 128 + config.mipmapMode * 64 +
                               config.addressU * 16 + config.addressV * 4 + config.addressW);
}

ImageManager::ImageManager(const VulkanDevice& device, GarbageBins& bins, ImageMaker maker)
    : device_(device), bins_(bins), maker_(std::move(maker)) {
  if (!maker_)
    maker_ = [](const VulkanDevice& d, const ImageDescription& description) {
      return VulkanImage::Create(d, description);
    };
}

std::unique_ptr<ImageManager> ImageManager::Create(const VulkanDevice& device, GarbageBins& bins, ImageMaker maker) {
  VORN_INFO("Creating new ImageManager");
  LogScope scope;
  // The limit is checked before anything is made, so a device that is too small fails without
  // registering the manager.
  const uint32_t allowed = device.Physical().properties.limits.maxSamplerAllocationCount;
  if (allowed < kSamplerCount) {
    VORN_ERROR("ImageManager creation failed, this device only supports " << allowed << " samplers but we need "
                                                                          << kSamplerCount << ".");
    return nullptr;
  }
  std::unique_ptr<ImageManager> manager(new ImageManager(device, bins, std::move(maker)));
  bins.Register(*manager);
  VORN_INFO("Precreating " << kSamplerCount << " samplers");
  // Destroying the manager on failure also takes it off the bins list.
  if (!manager->CreateSamplers()) return nullptr;
  VORN_INFO("Successfully created ImageManager");
  return manager;
}

// The loops cover 2*2*2*3*3*3 = 216 configurations, which matches kSamplerCount. The first failure
// stops the loop, and samplers made so far are freed by the destructor.
bool ImageManager::CreateSamplers() {
  using F = SamplerConfig::Filter;
  using A = SamplerConfig::AddressMode;
  for (int minFilter = 0; minFilter < 2; ++minFilter)
    for (int magFilter = 0; magFilter < 2; ++magFilter)
      for (int mipmap = 0; mipmap < 2; ++mipmap)
        for (int u = 0; u < 3; ++u)
          for (int v = 0; v < 3; ++v)
            for (int w = 0; w < 3; ++w) {
              SamplerConfig config{static_cast<F>(minFilter), static_cast<F>(magFilter), static_cast<F>(mipmap),
                                   static_cast<A>(u),         static_cast<A>(v),         static_cast<A>(w)};
              std::unique_ptr<VulkanSampler> sampler = VulkanSampler::Create(device_, config);
              if (!sampler) return false;
              samplers_[PackSamplerKey(config)] = std::move(sampler);
            }
  return true;
}

// The manager leaves the bins before anything is destroyed.
ImageManager::~ImageManager() {
  LeaveBins();
  ScopedLock lock(lock_);
  while (!images_.Empty()) images_.EraseAt(images_.Size() - 1);
  wrappers_.clear();
  cold_.Clear();
  doomed_.Clear();
  for (auto& sampler : samplers_) sampler.reset();
}

ImageHandle ImageManager::Insert(std::unique_ptr<VulkanImage> image) {
  ScopedLock lock(lock_);
  return images_.Insert(std::move(image));
}

// A width of 0 is refused before the lock is taken, so no cold image or allocation is touched.
ImageHandle ImageManager::CreateImage(const ImageDescription& description) {
  if (description.width == 0) {
    VORN_ERROR("Failed creating image " << description.Text() << ", an image needs a width of at least 1.");
    return ImageHandle();
  }
  {
    ScopedLock lock(lock_);
    std::unique_ptr<VulkanImage> image =
        cold_.TakeFirst(Timeline(), [&](const VulkanImage& cold) { return cold.Description() == description; });
    if (image) return images_.Insert(std::move(image));
  }
  // Made outside the lock so a slow allocation does not hold up lookups.
  std::unique_ptr<VulkanImage> image = ReclaimAndRetry(bins_, [&] { return maker_(device_, description); });
  if (!image) return ImageHandle();
  return Insert(std::move(image));
}

ImageHandle ImageManager::RegisterWrapper(std::unique_ptr<VulkanImage> image) {
  if (!image) return ImageHandle();
  ScopedLock lock(lock_);
  // The raw pointer is recorded before the move, so later code can recognise the image as a
  // wrapper by address.
  wrappers_.insert(image.get());
  return images_.Insert(std::move(image));
}

VulkanImage* ImageManager::GetImage(const ImageHandle& handle) const {
  ScopedLock lock(lock_);
  return images_.Lookup(handle);
}

const VulkanSampler& ImageManager::GetSampler(const SamplerConfig& config) const {
  // Out-of-range values could pack onto another configuration's key, so they are refused first.
  const VulkanSampler* sampler = InRange(config) ? samplers_[PackSamplerKey(config)].get() : nullptr;
  // Both an out-of-range configuration and a missing sampler stop here.
  VORN_EXPECTS(sampler != nullptr, "Failed retreiving sampler with config \"" << config.Text() << "\"");
  return *sampler;
}

// Doomed wrappers from earlier passes are destroyed first. The frame and time are then read once,
// so every image released in this pass gets the same tags.
void ImageManager::Collect() {
  ScopedLock lock(lock_);
  const FrameTimeline* timeline = Timeline();
  doomed_.DestroyFinished(timeline);
  const uint64_t frame = CurrentFrame();
  const int64_t now = ProgramClock::NowNs();
  // The walk runs from the last position down, so erasing at a position leaves the lower, not yet
  // visited positions where they were.
  for (size_t position = images_.Size(); position-- > 0;) {
    if (images_.IsReferencedAt(position)) continue;
    std::unique_ptr<VulkanImage> image = images_.EraseAt(position);
    // A wrapper is never recycled; both wait until no running frame may still use them.
    if (wrappers_.erase(image.get()) != 0) {
      doomed_.Add(std::move(image), frame);
    } else {
      cold_.Add(std::move(image), frame, now);
    }
  }
  // Cold images are destroyed once their frame has finished and they have been cold longer than
  // the lifetime. With the default 2 s and a clock at 10 s, only images that went cold before 8 s
  // qualify.
  cold_.DestroyFinishedColdSince(timeline, now - coldLifetimeNs_);
}

// The lock is taken because Collect reads the lifetime under the same lock.
void ImageManager::SetColdLifetime(int64_t nanoseconds) {
  ScopedLock lock(lock_);
  coldLifetimeNs_ = nanoseconds;
}

// Images in the table, wrappers included, and cold images are counted; doomed wrappers are not.
ImageManager::Held ImageManager::HeldImages() const {
  ScopedLock lock(lock_);
  Held held;
  for (const auto& entry : images_.Entries()) {
    ++held.images;
    held.bytes += ImageFormat::MemorySize(entry.object->Description());
  }
  for (const auto& entry : cold_.Entries()) {
    ++held.images;
    held.bytes += ImageFormat::MemorySize(entry.object->Description());
  }
  return held;
}

// Unlike Collect, this ignores the cold lifetime and destroys every cold image whose frame has
// finished.
void ImageManager::Reclaim() {
  ScopedLock lock(lock_);
  cold_.DestroyFinished(Timeline());
  doomed_.DestroyFinished(Timeline());
}

// Wrapper memory is a part of the hot memory, not added to it, since wrappers also sit in the
// image table.
std::string ImageManager::Statistics() const {
  uint64_t hotMemory = 0, wrapperMemory = 0, coldMemory = 0;
  size_t hot = 0, wrappers = 0, cold = 0;
  {
    ScopedLock lock(lock_);
    hot = images_.Size();
    for (const auto& entry : images_.Entries()) {
      const uint64_t bytes = ImageFormat::MemorySize(entry.object->Description());
      hotMemory += bytes;
      if (wrappers_.count(entry.object.get()) != 0) wrapperMemory += bytes;
    }
    wrappers = wrappers_.size();
    cold = cold_.Size();
    for (const auto& entry : cold_.Entries()) coldMemory += ImageFormat::MemorySize(entry.object->Description());
  }
  return "Num Hot Images: " + std::to_string(hot) + "\nHot Image Memory (MB): " + Mebibytes(hotMemory) +
         "\nNum Wrapper Images: " + std::to_string(wrappers) +
         "\nWrapper Image Memory (MB): " + Mebibytes(wrapperMemory) + "\nNum Cold Images: " + std::to_string(cold) +
         "\nCold Image Memory (MB): " + Mebibytes(coldMemory);
}

}  // namespace vorn
