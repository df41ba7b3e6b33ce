// A window without a platform behind it, for tests of message handling and of display outputs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "output/GfxWindow.h"
#include "output/GfxSwapchain.h"

namespace vorn {

class FakeWindow : public GfxWindow {
 public:
  explicit FakeWindow(const GfxRect& rect = {0, 0, 640, 480}, float dpi = 96.0f, const std::string& title = "Fake",
                      bool borderless = false)
      : GfxWindow(rect, title, borderless, dpi) {}

  // Counts every request and keeps the logger it was passed. Tests use this to tell a first
  // attempt with a logger from a retry with null. When no makeSwapchain is set, it returns null.
  std::unique_ptr<GfxSwapchain> CreateSwapchain(Logger* logger, VulkanDevice& device,
                                                   const SwapchainSettings& settings) override {
    ++swapchainRequests;
    lastLogger = logger;
    return makeSwapchain ? makeSwapchain(logger, device, settings) : nullptr;
  }
  void Show() override { shown = true; }
  void Hide() override { shown = false; }
  // Stores the rectangle directly, with no platform round trip.
  void SetRect(const GfxRect& rect) override { StoreRect(rect); }
  void SetZOrder(uint8_t order) override { zOrder = order; }
  void* GetNativeHandle() const override { return nullptr; }

  using GfxWindow::SetMinimised;

  std::function<std::unique_ptr<GfxSwapchain>(Logger*, VulkanDevice&, const SwapchainSettings&)> makeSwapchain;
  int swapchainRequests = 0;
  Logger* lastLogger = nullptr;
  bool shown = false;
  // Starts at 0xFF until SetZOrder runs, so a stored order of 0 or 1 shows the call happened.
  uint8_t zOrder = 0xFF;
};

}  // namespace vorn
