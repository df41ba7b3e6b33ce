// Display output life: creation, per-frame acquire and present, and the silent rebuild loop.
#include "output/GfxOutputDisplay.h"

#include "output/GfxOutputCreateInfoDisplay.h"
#include "platform/Log.h"
#include "threading/MainThread.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

std::unique_ptr<GfxOutputDisplay> GfxOutputDisplay::Create(VulkanDevice& device,
                                                           const GfxOutputCreateInfoDisplay& info) {
  // The window comes first, then the swapchain, then Show. A failure at either step returns null
  // before the window is shown, and the unique_ptr destroys whatever was made.
  MainThread::Get().RequireMainThread("GfxOutputDisplay::Create");
  std::unique_ptr<GfxWindow> window = info.windowFactory(info.rect, info.title, !info.framed, info.parentWindow);
  if (!window) return nullptr;
  window->SetBackgroundColor(info.background.r, info.background.g, info.background.b);
  window->SetZOrder(info.zOrder);
  const SwapchainSettings settings{info.vsync, info.noTearing};
  // Creation logs through the global logger, unlike the silent retries in OnTimer.
  std::unique_ptr<GfxSwapchain> swapchain = window->CreateSwapchain(&Logger::Get(), device, settings);
  if (!swapchain) return nullptr;
  window->Show();
  return std::unique_ptr<GfxOutputDisplay>(
      new GfxOutputDisplay(device, settings, std::move(window), std::move(swapchain)));
}

GfxOutputDisplay::GfxOutputDisplay(VulkanDevice& device, const SwapchainSettings& settings,
                                   std::unique_ptr<GfxWindow> window, std::unique_ptr<GfxSwapchain> swapchain)
    : device_(device), settings_(settings), window_(std::move(window)), swapchain_(std::move(swapchain)) {}

GfxOutputDisplay::~GfxOutputDisplay() {
  // The timer is stopped first so that no later OnTimer can rebuild a swapchain while the members
  // are torn down.
  MainThread::Get().StopTimer(*this);
  // The swapchain's surface refers to the window: it goes first.
  {
    // The lock is taken so the reset cannot overlap a render-thread acquire or present that holds
    // the same lock.
    ScopedLock lock(lock_);
    swapchain_.reset();
  }
  window_.reset();
}

bool GfxOutputDisplay::HasSwapchain() const {
  ScopedLock lock(lock_);
  return swapchain_ != nullptr;
}

GfxOutputTarget GfxOutputDisplay::AcquireTarget() {
  ScopedLock lock(lock_);
  GfxOutputTarget target;
  // With no swapchain, an earlier drop is waiting for the timer to rebuild it, so the output is
  // skipped with an invalid target.
  if (!swapchain_) return target;
  // A minimised window has nothing to show; its swapchain is dropped and rebuilt on restore.
  if (!window_->IsMinimised()) {
    switch (swapchain_->Acquire(target.image, target.semaphore)) {
      case SwapchainAcquire::Acquired:
        target.finalLayout = vk::ImageLayout::ePresentSrcKHR;
        target.presentFamily = swapchain_->PresentFamily();
        target.uiScale = window_->GetDpi() / 96.0f;
        target.valid = true;
        return target;
      case SwapchainAcquire::NotYet:
        // No frame this time; the same swapchain is asked again next frame.
        return GfxOutputTarget();
      case SwapchainAcquire::Lost: break;
    }
  }
  // This is reached for a minimised window or a lost swapchain. The device is drained before the
  // swapchain goes, then the flag asks AfterAcquire to start the rebuild timer once the lock is
  // released.
  device_.WaitIdle();
  swapchain_.reset();
  retryNeeded_.store(true, std::memory_order_release);
  return GfxOutputTarget();
}

void GfxOutputDisplay::AfterAcquire() {
  // The exchange clears the flag as it reads it, so one drop starts the timer once even if
  // AfterAcquire runs again.
  if (retryNeeded_.exchange(false, std::memory_order_acq_rel)) MainThread::Get().StartTimer(*this, 0);
}

void GfxOutputDisplay::Present() {
  ScopedLock lock(lock_);
  // A swapchain dropped after acquisition presents nothing.
  if (swapchain_) swapchain_->Present();
}

void GfxOutputDisplay::Withdraw() {
  ScopedLock lock(lock_);
  if (!swapchain_) return;
  device_.WaitIdle();
  swapchain_.reset();
  retryNeeded_.store(true, std::memory_order_release);
}

void GfxOutputDisplay::OnTimer() {
  bool rebuilt = false;
  {
    ScopedLock lock(lock_);
    if (swapchain_) {
      // A swapchain already exists, so only the timer needs stopping.
      rebuilt = true;
    } else if (!window_->IsMinimised()) {
      // No logger: a window being resized fails many times before it settles.
      swapchain_ = window_->CreateSwapchain(nullptr, device_, settings_);
      rebuilt = swapchain_ != nullptr;
    }
  }
  // Stopping happens outside the lock. A failed or minimised attempt leaves the timer running for
  // another try.
  if (rebuilt) MainThread::Get().StopTimer(*this);
}

std::unique_ptr<GfxOutput> GfxOutputCreateInfoDisplay::CreateOutput(VulkanDevice& device) {
  return GfxOutputDisplay::Create(device, *this);
}

void GetGfxOutputUIScale::Visit(const GfxOutput& output) {
  const auto* display = dynamic_cast<const GfxOutputDisplay*>(&output);
  scale_ = display ? display->UIScale() : 0.0f;
}

}  // namespace vorn
