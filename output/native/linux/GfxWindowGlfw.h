// The window on Linux: a GLFW window without a client API, its events turned into messages.
#pragma once

#include <memory>
#include <string>

#include "output/GfxDisplaySource.h"
#include "output/GfxWindow.h"

struct GLFWwindow;

namespace vorn {

class GfxWindowGlfw : public GfxWindow {
 public:
  // Main thread. Null, without a message, when GLFW is unavailable or the window cannot be made.
  // The parent is accepted for the interface's sake: GLFW has no owned windows.
  static std::unique_ptr<GfxWindowGlfw> Create(const GfxRect& rect, const std::string& title, bool borderless,
                                               void* parent, GfxDisplaySource& displays);
  ~GfxWindowGlfw() override;

  std::unique_ptr<GfxSwapchain> CreateSwapchain(Logger* logger, VulkanDevice& device,
                                                   const SwapchainSettings& settings) override;
  void Show() override;
  void Hide() override;
  void SetTitle(const std::string& title) override;
  void SetRect(const GfxRect& rect) override;
  void SetZOrder(uint8_t order) override;
  void SetBackgroundColor(uint8_t r, uint8_t g, uint8_t b) override;
  void* GetNativeHandle() const override { return window_; }

  // The window a message names while it is alive, else null (messages for destroyed windows are dropped).
  static GfxWindow* FindLive(void* window);

 protected:
  void OnCloseRequested() override;

 private:
  GfxWindowGlfw(GLFWwindow* window, const GfxRect& rect, const std::string& title, bool borderless, float dpi);
  void InstallCallbacks();

  GLFWwindow* window_;
  // Each swapchain made for this window holds a copy: the window must outlive them.
  std::shared_ptr<void> swapchainToken_;
};

}  // namespace vorn
