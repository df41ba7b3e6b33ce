// The platform-neutral window a display output shows its image in.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output/GfxRect.h"
#include "output/SwapchainSettings.h"

namespace vorn {

class GfxWindowProcedureHook;
class Logger;
class VulkanDevice;
class GfxSwapchain;
struct Message;

struct GfxColor {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool operator==(const GfxColor&) const = default;
};

// Created, changed and destroyed on the main thread. The rectangle, DPI and the minimised flag may
// also be read from the render thread.
class GfxWindow {
 public:
  GfxWindow(const GfxRect& rect, std::string title, bool borderless, float dpi);
  virtual ~GfxWindow();
  GfxWindow(const GfxWindow&) = delete;
  GfxWindow& operator=(const GfxWindow&) = delete;

  // Messages go to the logger; a null logger keeps the attempt silent. Null on failure.
  virtual std::unique_ptr<GfxSwapchain> CreateSwapchain(Logger* logger, VulkanDevice& device,
                                                           const SwapchainSettings& settings) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetTitle(const std::string& title);
  // The client rectangle in screen coordinates.
  virtual void SetRect(const GfxRect& rect) = 0;
  // 0 not top-most, 1 top-most, 2 top, 3 bottom.
  virtual void SetZOrder(uint8_t order) = 0;
  virtual void SetBackgroundColor(uint8_t r, uint8_t g, uint8_t b);
  virtual void* GetNativeHandle() const = 0;

  // Safe from any thread.
  GfxRect GetRect() const;
  uint16_t GetWidth() const { return GetRect().Width(); }
  uint16_t GetHeight() const { return GetRect().Height(); }
  float GetDpi() const { return dpi_.load(std::memory_order_relaxed); }
  bool IsMinimised() const { return minimised_.load(std::memory_order_relaxed); }
  bool IsFocused() const { return focused_.load(std::memory_order_relaxed); }
  bool IsClosed() const { return closed_.load(std::memory_order_relaxed); }
  // 1 after creation and after every DPI change; its readers clear it.
  int64_t GetDpiChanged() const { return dpiChanged_.load(std::memory_order_relaxed); }
  void ClearDpiChanged() { dpiChanged_.store(0, std::memory_order_relaxed); }

  const std::string& GetTitle() const { return title_; }
  bool IsBorderless() const { return borderless_; }
  GfxColor GetBackgroundColor() const { return background_; }

  // Hooks are not owned: keep them alive while registered. Main thread.
  void AddProcedureHook(GfxWindowProcedureHook* hook);
  void RemoveProcedureHook(GfxWindowProcedureHook* hook);

  // The window's own reaction to one of its messages; what it does not handle itself (keys, text,
  // mouse) goes to the hooks in order. Main thread.
  void HandleMessage(const Message& message);

 protected:
  void StoreRect(const GfxRect& rect);
  // Moves the rectangle's top-left corner, keeping its size.
  void UpdatePosition(int32_t left, int32_t top);
  // Changes the right and bottom edges to the new client size, clamped to 0..65535.
  void UpdateSize(int64_t width, int64_t height);
  void SetMinimised(bool minimised) { minimised_.store(minimised, std::memory_order_relaxed); }
  void SetFocused(bool focused) { focused_.store(focused, std::memory_order_relaxed); }
  void SetClosed() { closed_.store(true, std::memory_order_relaxed); }
  void StoreDpi(float dpi);
  // What the platform does when the user asks to close the window.
  virtual void OnCloseRequested() {}

 private:
  bool OfferToHooks(const Message& message);

  mutable std::mutex rectMutex_;
  GfxRect rect_;
  std::string title_;
  bool borderless_;
  std::atomic<bool> minimised_{false};
  std::atomic<bool> focused_{false};
  std::atomic<float> dpi_;
  std::atomic<int64_t> dpiChanged_{1};
  std::atomic<bool> closed_{false};
  GfxColor background_;
  std::vector<GfxWindowProcedureHook*> hooks_;
};

}  // namespace vorn
