// Swapchain creation in logged steps, acquisition that waits on a fence with a time limit, and presentation.
#include "output/VulkanSwapchain.h"

#include "output/SwapchainChoices.h"
#include "platform/Log.h"
#include "threading/MainThread.h"
#include "threading/ProgramClock.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanInstance.h"
#include "vulkan/VulkanSemaphore.h"

namespace vorn {

namespace {

// Runs a count-then-data query again while the driver answers VK_INCOMPLETE.
template <typename T, typename Query>
vk::Result QueryAll(std::vector<T>& out, Query query) {
  // Asks for the count with a null array, then fills an array of that size. A count of zero
  // returns success with the vector emptied, without a second call. VK_INCOMPLETE means more items
  // came to exist between the two calls, so the whole query starts again with a fresh count. Any
  // other result trims the vector to the count actually written: an answer of 4 then 3 written
  // leaves 3 entries.
  for (;;) {
    uint32_t count = 0;
    vk::Result result = query(&count, static_cast<T*>(nullptr));
    if (result != vk::Result::eSuccess) return result;
    out.resize(count);
    if (count == 0) return vk::Result::eSuccess;
    result = query(&count, out.data());
    if (result == vk::Result::eIncomplete) continue;
    out.resize(count);
    return result;
  }
}

}  // namespace

// Runs on the main thread only. The surface comes first because building needs it. Every failure
// returns null after logging.
std::unique_ptr<VulkanSwapchain> VulkanSwapchain::Create(Logger* logger, VulkanDevice& device,
                                                         const SwapchainSettings& settings,
                                                         const SurfaceFactory& createSurface, bool minimised,
                                                         std::shared_ptr<void> windowToken) {
  MainThread::Get().RequireMainThread("VulkanSwapchain::Create");
  VORN_LOG_TO(logger, LogInfo, "Creating swapchain");
  LogScope scope;
  const vk::Instance instance = device.Physical().instance->Handle();
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  const vk::Result result = static_cast<vk::Result>(createSurface(instance, &surface));
  if (result != vk::Result::eSuccess) {
    VORN_LOG_TO(logger, LogError, "Failed creating window surface handle, error: " << vk::to_string(result));
    return nullptr;
  }
  // The object owns the surface before Build runs. When Build fails, the returned null lets the
  // destructor free the surface and whatever Build had made by then: swapchain, image wrappers,
  // fences and semaphores.
  std::unique_ptr<VulkanSwapchain> swapchain(
      new VulkanSwapchain(device, instance, vk::SurfaceKHR(surface), std::move(windowToken)));
  if (!swapchain->Build(logger, settings, minimised)) return nullptr;
  VORN_LOG_TO(logger, LogInfo, "Successfully created swapchain");
  return swapchain;
}

VulkanSwapchain::VulkanSwapchain(VulkanDevice& device, vk::Instance instance, vk::SurfaceKHR surface,
                                 std::shared_ptr<void> windowToken)
    : device_(device), instance_(instance), surface_(surface), windowToken_(std::move(windowToken)) {}

// WaitIdle comes first so no submitted work or pending present still uses a fence, semaphore or
// image. The wrappers go before the swapchain that owns their images, and the surface goes last
// because the swapchain was made on it.
VulkanSwapchain::~VulkanSwapchain() {
  device_.WaitIdle();
  slots_.clear();
  renderDone_.clear();
  images_.clear();
  if (swapchain_) device_.Handle().destroySwapchainKHR(swapchain_);
  if (surface_) instance_.destroySurfaceKHR(surface_);
}

// Skips three kinds of family: those with no queues, those whose support query fails (with a
// warning), and those the device made no queue for. Present later needs the device's queue for the
// family it returns.
std::optional<uint32_t> VulkanSwapchain::FindPresentFamily(const VulkanDevice& device, vk::SurfaceKHR surface,
                                                           Logger* logger) {
  const VulkanPhysicalDevice& physical = device.Physical();
  for (uint32_t family = 0; family < physical.queueFamilies.size(); ++family) {
    if (physical.queueFamilies[family].queueCount == 0) continue;
    vk::Bool32 supported = VK_FALSE;
    const vk::Result result = physical.handle.getSurfaceSupportKHR(family, surface, &supported);
    if (result != vk::Result::eSuccess) {
      VORN_LOG_TO(logger, LogWarning, "Failed querying surface present support, error: " << vk::to_string(result));
      continue;
    }
    if (supported && device.Queue(family) != nullptr) return family;
  }
  VORN_LOG_TO(logger, LogWarning, "Could not find present queue for surface, no suitable queues found.");
  return std::nullopt;
}

// Runs each step in order and stops at the first failure with false. Whatever was made so far
// stays in the members for the destructor.
bool VulkanSwapchain::Build(Logger* logger, const SwapchainSettings& settings, bool minimised) {
  const vk::PhysicalDevice physical = device_.Physical().handle;
  const std::optional<uint32_t> family = FindPresentFamily(device_, surface_, logger);
  if (!family) {
    VORN_LOG_TO(logger, LogError,
                "The selected gpu does not support presenting to this window, cannot create swapchain.");
    return false;
  }
  presentFamily_ = *family;

  vk::Result result = physical.getSurfaceCapabilitiesKHR(surface_, &capabilities_);
  if (result != vk::Result::eSuccess) {
    VORN_LOG_TO(logger, LogError,
                "Failed querying for surface capibilities, cannot create swapchain. Error: " << vk::to_string(result));
    return false;
  }
  // The short-circuit skips choosing a present mode once the format has failed.
  if (!ChooseFormat(logger) || !ChoosePresentMode(logger, settings)) return false;

  // A minimised window, or a surface reporting zero width or height, yields a zero extent. Vulkan
  // cannot make a swapchain at that size, so Create returns null.
  extent_ = SwapchainChoices::ChooseExtent(capabilities_, minimised);
  if (extent_.width == 0 || extent_.height == 0) {
    VORN_LOG_TO(logger, LogError,
                "Swapchain creation failed. Cannot create swapchain at " << extent_.width << " x " << extent_.height);
    return false;
  }

  vk::SwapchainCreateInfoKHR info;
  info.surface = surface_;
  // For example, a minimum of 2 with no maximum asks for 3 images. A minimum of 3 with a maximum
  // of 3 asks for 3. The driver may still create more than asked.
  info.minImageCount = SwapchainChoices::ChooseImageCount(capabilities_);
  info.imageFormat = format_;
  info.imageColorSpace = colorSpace_;
  info.imageExtent = extent_;
  info.imageArrayLayers = 1;
  info.imageUsage = vk::ImageUsageFlagBits::eColorAttachment;
  info.imageSharingMode = vk::SharingMode::eExclusive;
  // The current transform is always among the supported ones, and it leaves the image content in
  // the orientation the surface currently has.
  info.preTransform = capabilities_.currentTransform;
  info.compositeAlpha = vk::CompositeAlphaFlagBitsKHR::eOpaque;
  info.presentMode = presentMode_;
  // The presentation engine may skip pixels hidden by other windows, so their content is
  // undefined.
  info.clipped = VK_TRUE;
  result = device_.Handle().createSwapchainKHR(&info, nullptr, &swapchain_);
  if (result != vk::Result::eSuccess) {
    // Clears the handle so the destructor does not destroy a swapchain that was never made.
    swapchain_ = nullptr;
    VORN_LOG_TO(logger, LogError, "Swapchain creation failed. Error: " << vk::to_string(result));
    return false;
  }
  if (!WrapImages(logger)) return false;

  // One fence slot per image, indexed by frameIndex_, and one render-done semaphore per image,
  // indexed by the acquired image index. Both vectors have the same length as images_.
  slots_.resize(images_.size());
  renderDone_.resize(images_.size());
  for (size_t i = 0; i < images_.size(); ++i) {
    slots_[i].fence = VulkanFence::Create(device_);
    renderDone_[i] = VulkanSemaphore::Create(device_);
    // Entries past a failure stay null. The destructor frees the ones already made.
    if (!slots_[i].fence || !renderDone_[i]) {
      VORN_LOG_TO(logger, LogError, "Failed creating frame synchronization primitives.");
      return false;
    }
  }
  return true;
}

bool VulkanSwapchain::ChooseFormat(Logger* logger) {
  VORN_LOG_TO(logger, LogInfo, "Choosing swapchain surface format");
  LogScope scope;
  const vk::PhysicalDevice physical = device_.Physical().handle;
  std::vector<vk::SurfaceFormatKHR> formats;
  const vk::Result result = QueryAll(formats, [&](uint32_t* count, vk::SurfaceFormatKHR* data) {
    return physical.getSurfaceFormatsKHR(surface_, count, data);
  });
  if (result != vk::Result::eSuccess) {
    VORN_LOG_TO(
        logger, LogError,
        "Failed querying for supported surface formats, cannot create swapchain. Error: " << vk::to_string(result));
    return false;
  }
  // SwapchainChoices::ChooseFormat requires a non-empty list.
  if (formats.empty()) {
    VORN_LOG_TO(logger, LogError, "No supported surface format found.");
    return false;
  }
  const vk::SurfaceFormatKHR chosen = SwapchainChoices::ChooseFormat(formats, logger);
  format_ = chosen.format;
  colorSpace_ = chosen.colorSpace;
  return true;
}

bool VulkanSwapchain::ChoosePresentMode(Logger* logger, const SwapchainSettings& settings) {
  VORN_LOG_TO(logger, LogInfo, "Choosing swapchain present mode");
  LogScope scope;
  const vk::PhysicalDevice physical = device_.Physical().handle;
  std::vector<vk::PresentModeKHR> modes;
  const vk::Result result = QueryAll(modes, [&](uint32_t* count, vk::PresentModeKHR* data) {
    return physical.getSurfacePresentModesKHR(surface_, count, data);
  });
  if (result != vk::Result::eSuccess) {
    VORN_LOG_TO(logger, LogError,
                "Failed querying for supported surface present modes, cannot create swapchain. Error: "
                    << vk::to_string(result));
    return false;
  }
  // A query that succeeds with no modes fails here instead of falling back to FIFO.
  if (modes.empty()) {
    VORN_LOG_TO(logger, LogError, "Failed creating swapchain, we require at least one supported present mode.");
    return false;
  }
  presentMode_ = SwapchainChoices::ChoosePresentMode(modes, settings, logger);
  return true;
}

// Each image gets a wrapper carrying the swapchain's extent and chosen format. If a wrap fails,
// earlier wrappers stay in images_ until destruction.
bool VulkanSwapchain::WrapImages(Logger* logger) {
  std::vector<vk::Image> images;
  const vk::Result result = QueryAll(images, [&](uint32_t* count, vk::Image* data) {
    return device_.Handle().getSwapchainImagesKHR(swapchain_, count, data);
  });
  if (result != vk::Result::eSuccess) {
    VORN_LOG_TO(logger, LogError, "Failed retreiving swapchain images.");
    return false;
  }
  ImageDescription description;
  description.kind = ImageDescription::Image2D;
  description.width = extent_.width;
  description.height = extent_.height;
  description.format = static_cast<uint32_t>(format_);
  for (vk::Image image : images) {
    std::unique_ptr<VulkanImage> wrapper = VulkanImage::Wrap(device_, description, image);
    if (!wrapper) {
      VORN_LOG_TO(logger, LogError, "Failed creating swap chain image wrapper.");
      return false;
    }
    images_.push_back(std::move(wrapper));
  }
  return true;
}

// When nothing is pending, it resets the slot's fence and asks for an image that signals that
// fence. It then waits on the fence in both cases. A timed-out wait keeps pending_, so the next
// call waits on the same fence instead of acquiring again.
SwapchainAcquire VulkanSwapchain::Acquire(VulkanImage*& image, VulkanSemaphore*& renderDone) {
  FrameSlot& slot = slots_[frameIndex_];
  // Nothing for a while: retried next frame, given up on once it lasts.
  auto notYet = [this] {
    const int64_t now = ProgramClock::NowNs();
    if (waitingSinceNs_ == 0) waitingSinceNs_ = now;
    if (now - waitingSinceNs_ < kLostAfterNs) return SwapchainAcquire::NotYet;
    VORN_WARN("Failed acquiring swapchain image, error: no image came free for " << kLostAfterNs / 1'000'000'000
                                                                                 << " s.");
    return SwapchainAcquire::Lost;
  };
  if (!pending_) {
    // The fence may still be signalled from this slot's previous acquisition. Without the reset,
    // the wait below would return at once before the new image is free.
    slot.fence->Reset();  // a failure is logged and acquisition goes on
    uint32_t index = 0;
    const vk::Result result =
        device_.Handle().acquireNextImageKHR(swapchain_, kAcquireLimitNs, nullptr, slot.fence->Handle(), &index);
    // No image was handed out and the fence will not be signalled, so pending_ stays empty and the
    // next call acquires again.
    if (result == vk::Result::eTimeout || result == vk::Result::eNotReady) return notYet();
    if (result == vk::Result::eErrorOutOfDateKHR) {
      // Expected after a resize or while minimised: kept out of the application's log.
      VORN_LOG(LogQuiet, "Failed acquiring swapchain image, error: " << vk::to_string(result) << ".");
      return SwapchainAcquire::Lost;
    }
    // Only these results hand out an image and signal the fence; waiting after any other would hang.
    if (result != vk::Result::eSuccess && result != vk::Result::eSuboptimalKHR) {
      VORN_WARN("Failed acquiring swapchain image, error: " << vk::to_string(result) << ".");
      return SwapchainAcquire::Lost;
    }
    // Records the index before waiting, so a wait that times out does not lose an image the driver
    // already handed out.
    pending_ = index;
    pendingSuboptimal_ = result == vk::Result::eSuboptimalKHR;
  }
  // A wait that fails (device lost) must not hand the image out: nothing says it is free.
  const vk::Result waited = slot.fence->WaitFor(kAcquireLimitNs);
  if (waited == vk::Result::eTimeout) return notYet();
  // From here the pending image is finished with, whether the wait succeeded or failed.
  const uint32_t index = *pending_;
  pending_.reset();
  waitingSinceNs_ = 0;
  if (waited != vk::Result::eSuccess) {
    VORN_WARN("Failed acquiring swapchain image, error: waiting for the image failed.");
    return SwapchainAcquire::Lost;
  }
  // Suboptimal is reported only after the fence has signalled, so the fence never stays
  // unsignalled in a slot.
  if (pendingSuboptimal_) {
    VORN_LOG(LogQuiet, "Failed acquiring swapchain image, error: " << vk::to_string(vk::Result::eSuboptimalKHR) << ".");
    return SwapchainAcquire::Lost;
  }
  // Counts images acquired and not yet presented; Present takes one off and never goes below zero.
  ++acquiredCount_;
  imageIndex_ = index;
  image = images_[index].get();
  renderDone = renderDone_[index].get();
  return SwapchainAcquire::Acquired;
}

bool VulkanSwapchain::Present() {
  // Moves to the next slot's fence for the next Acquire; with three slots it runs 0, 1, 2, 0.
  frameIndex_ = (frameIndex_ + 1) % static_cast<uint32_t>(slots_.size());
  if (acquiredCount_ > 0) --acquiredCount_;
  VulkanQueue* queue = device_.Queue(presentFamily_);
  // The present waits on the semaphore of the image acquired last, which the caller's rendering
  // must signal.
  const vk::Semaphore wait = renderDone_[imageIndex_]->Handle();
  const vk::PresentInfoKHR info(1, &wait, 1, &swapchain_, &imageIndex_);
  vk::Result result;
  {
    // The queue can be shared with other users, and Vulkan requires calls on one queue to be
    // serialised.
    ScopedLock lock(queue->Lock());
    result = queue->Handle().presentKHR(&info);
  }
  // Out-of-date and suboptimal are expected around resizes and are not logged as errors here.
  if (result != vk::Result::eSuccess && result != vk::Result::eSuboptimalKHR &&
      result != vk::Result::eErrorOutOfDateKHR) {
    VORN_ERROR("vorn::VulkanQueue::Present"
               << ": Presentation failed. Error = " << vk::to_string(result));
  }
  // Suboptimal and out-of-date also return false, even when the image was queued for presentation.
  return result == vk::Result::eSuccess;
}

}  // namespace vorn
