// One window's swapchain: surface, chosen format and mode, wrapped images, acquisition fences and one
// render-done semaphore per image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "output/GfxSwapchain.h"
#include "output/SwapchainSettings.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class Logger;
class VulkanDevice;
class VulkanFence;
class VulkanImage;
class VulkanSemaphore;

class VulkanSwapchain : public GfxSwapchain {
 public:
  // Makes the platform's surface for the window.
  using SurfaceFactory = std::function<VkResult(VkInstance, VkSurfaceKHR*)>;

  // Main thread. Creation messages go to the logger (null: none). A minimised window has no area
  // and gets no swapchain. The token is kept until destruction so the window can tell whether a
  // swapchain still refers to it.
  static std::unique_ptr<VulkanSwapchain> Create(Logger* logger, VulkanDevice& device,
                                                 const SwapchainSettings& settings, const SurfaceFactory& createSurface,
                                                 bool minimised, std::shared_ptr<void> windowToken);
  // Waits for the device, then frees slots, image wrappers, the swapchain and the surface.
  ~VulkanSwapchain() override;
  VulkanSwapchain(const VulkanSwapchain&) = delete;
  VulkanSwapchain& operator=(const VulkanSwapchain&) = delete;

  // How long one acquisition waits for an image, and how long without one counts as lost.
  static constexpr uint64_t kAcquireLimitNs = 100'000'000;
  static constexpr int64_t kLostAfterNs = 5'000'000'000;

  // Waits at most kAcquireLimitNs for the next image. NotYet keeps an image the driver handed out but
  // has not freed yet for the next call, which waits for it again instead of asking for another. Lost
  // when none could be had (out of date, suboptimal, lost, a failed wait) or none came for kLostAfterNs:
  // the caller drops this swapchain and builds a new one. The semaphore belongs to the image and is the
  // same every time that image comes round.
  SwapchainAcquire Acquire(VulkanImage*& image, VulkanSemaphore*& renderDone) override;
  // Presents the image acquired last once its slot's semaphore is signalled. True only on success.
  bool Present() override;

  // The first queue family, in index order, with queues that can present to the surface. Warnings
  // go to the logger (null: none).
  static std::optional<uint32_t> FindPresentFamily(const VulkanDevice& device, vk::SurfaceKHR surface, Logger* logger);

  vk::Format Format() const { return format_; }
  vk::ColorSpaceKHR ColorSpace() const { return colorSpace_; }
  vk::Extent2D Extent() const { return extent_; }
  vk::PresentModeKHR PresentMode() const { return presentMode_; }
  uint32_t PresentFamily() const override { return presentFamily_; }
  uint32_t ImageCount() const { return static_cast<uint32_t>(images_.size()); }
  uint32_t AcquiredCount() const { return acquiredCount_; }

 private:
  struct FrameSlot {
    std::unique_ptr<VulkanFence> fence;
  };

  VulkanSwapchain(VulkanDevice& device, vk::Instance instance, vk::SurfaceKHR surface,
                  std::shared_ptr<void> windowToken);
  bool Build(Logger* logger, const SwapchainSettings& settings, bool minimised);
  bool ChooseFormat(Logger* logger);
  bool ChoosePresentMode(Logger* logger, const SwapchainSettings& settings);
  bool WrapImages(Logger* logger);

  VulkanDevice& device_;
  vk::Instance instance_;
  vk::SurfaceKHR surface_;
  std::shared_ptr<void> windowToken_;
  vk::SurfaceCapabilitiesKHR capabilities_;
  vk::Format format_ = vk::Format::eUndefined;
  vk::ColorSpaceKHR colorSpace_ = vk::ColorSpaceKHR::eSrgbNonlinear;
  vk::Extent2D extent_;
  uint32_t presentFamily_ = 0;
  vk::PresentModeKHR presentMode_ = vk::PresentModeKHR::eFifo;
  vk::SwapchainKHR swapchain_;
  std::vector<std::unique_ptr<VulkanImage>> images_;
  uint32_t imageIndex_ = 0;
  std::vector<FrameSlot> slots_;
  // By image index: an image is acquired again only after the presentation engine is done with it,
  // including its wait on that image's semaphore, so the semaphore is free to be signalled again. A
  // semaphore per frame slot could be signalled while a present still waits on it.
  std::vector<std::unique_ptr<VulkanSemaphore>> renderDone_;
  uint32_t frameIndex_ = 0;
  uint32_t acquiredCount_ = 0;
  // An image handed out whose slot fence had not signalled within the limit.
  std::optional<uint32_t> pending_;
  bool pendingSuboptimal_ = false;
  // Since when acquisitions have come back empty; 0 while images come.
  int64_t waitingSinceNs_ = 0;
};

}  // namespace vorn
