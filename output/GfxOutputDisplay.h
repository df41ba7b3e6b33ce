// A display output: a window on a monitor presenting through its swapchain, rebuilt by a main-thread
// timer after an acquisition fails.
#pragma once

#include <atomic>
#include <memory>

#include "threading/ObserverTimer.h"
#include "threading/RecursiveLock.h"
#include "output/GfxOutput.h"
#include "output/GfxOutputManagerVisitor.h"
#include "output/GfxSwapchain.h"
#include "output/GfxWindow.h"
#include "output/SwapchainSettings.h"

namespace vorn {

class GfxOutputCreateInfoDisplay;
class VulkanDevice;

class GfxOutputDisplay : public GfxOutput, public ObserverTimer {
 public:
  // Main thread. Null when the window or its swapchain cannot be made (already logged).
  static std::unique_ptr<GfxOutputDisplay> Create(VulkanDevice& device, const GfxOutputCreateInfoDisplay& info);
  // Main thread: stops the timer, destroys the swapchain, then the window.
  ~GfxOutputDisplay() override;

  GfxOutputTarget AcquireTarget() override;
  void Present() override;
  // A swapchain has no way to hand an acquired image back: it is dropped and rebuilt like after a
  // failed acquisition.
  void Withdraw() override;
  uint16_t GetWidth() const override { return window_->GetWidth(); }
  uint16_t GetHeight() const override { return window_->GetHeight(); }
  void AfterAcquire() override;
  // Main thread: one silent attempt to rebuild the swapchain.
  void OnTimer() override;

  GfxWindow& Window() const { return *window_; }
  bool HasSwapchain() const;
  float UIScale() const { return window_->GetDpi() / 96.0f; }

 private:
  GfxOutputDisplay(VulkanDevice& device, const SwapchainSettings& settings, std::unique_ptr<GfxWindow> window,
                   std::unique_ptr<GfxSwapchain> swapchain);

  VulkanDevice& device_;
  SwapchainSettings settings_;
  std::unique_ptr<GfxWindow> window_;
  mutable RecursiveLock lock_;
  std::unique_ptr<GfxSwapchain> swapchain_;
  // Set under the lock when an acquisition dropped the swapchain; the timer starts outside it.
  std::atomic<bool> retryNeeded_{false};
};

// Reads an output's UI scale: a display's window DPI / 96, 0 for other outputs.
class GetGfxOutputUIScale : public GfxConstOutputManagerVisitor {
 public:
  void Visit(const GfxOutput& output) override;
  float Scale() const { return scale_; }

 private:
  float scale_ = 0.0f;
};

}  // namespace vorn
