// Window state kept in step with the window's messages, and the hook list.
#include "output/GfxWindow.h"

#include <algorithm>

#include "threading/Message.h"
#include "output/GfxWindowProcedureHook.h"

namespace vorn {

GfxWindow::GfxWindow(const GfxRect& rect, std::string title, bool borderless, float dpi)
    : rect_(rect), title_(std::move(title)), borderless_(borderless), dpi_(dpi) {}

GfxWindow::~GfxWindow() = default;

void GfxWindow::SetTitle(const std::string& title) { title_ = title; }

// Only stored here; the platform window decides how to use it.
void GfxWindow::SetBackgroundColor(uint8_t r, uint8_t g, uint8_t b) { background_ = {r, g, b}; }

// Copied under the mutex, because the render thread reads the rectangle while the main thread
// updates it.
GfxRect GfxWindow::GetRect() const {
  std::lock_guard<std::mutex> guard(rectMutex_);
  return rect_;
}

void GfxWindow::StoreRect(const GfxRect& rect) {
  std::lock_guard<std::mutex> guard(rectMutex_);
  rect_ = rect;
}

// Keeps the size: a rectangle {10, 20, 110, 220} moved to (50, 60) becomes {50, 60, 150, 260}.
void GfxWindow::UpdatePosition(int32_t left, int32_t top) {
  std::lock_guard<std::mutex> guard(rectMutex_);
  if (rect_.left == left && rect_.top == top) return;
  const int32_t width = rect_.right - rect_.left;
  const int32_t height = rect_.bottom - rect_.top;
  rect_ = {left, top, left + width, top + height};
}

void GfxWindow::UpdateSize(int64_t width, int64_t height) {
  // Clamped before locking: a width of 70000 becomes 65535, and -5 becomes 0, which keeps
  // GfxRect's 16-bit Width and Height exact.
  const int32_t w = static_cast<int32_t>(std::clamp<int64_t>(width, 0, 65535));
  const int32_t h = static_cast<int32_t>(std::clamp<int64_t>(height, 0, 65535));
  std::lock_guard<std::mutex> guard(rectMutex_);
  if (rect_.right - rect_.left == w && rect_.bottom - rect_.top == h) return;
  rect_.right = rect_.left + w;
  rect_.bottom = rect_.top + h;
}

// The change flag is raised only when the value really differs, so a repeated DPI message does not
// make readers rebuild.
void GfxWindow::StoreDpi(float dpi) {
  if (dpi == dpi_.load(std::memory_order_relaxed)) return;
  dpi_.store(dpi, std::memory_order_relaxed);
  dpiChanged_.store(1, std::memory_order_relaxed);
}

// Nothing stops a hook from being added twice; it would then be offered each message twice.
void GfxWindow::AddProcedureHook(GfxWindowProcedureHook* hook) { hooks_.push_back(hook); }

void GfxWindow::RemoveProcedureHook(GfxWindowProcedureHook* hook) {
  // Removes every entry of the hook, including duplicates.
  hooks_.erase(std::remove(hooks_.begin(), hooks_.end(), hook), hooks_.end());
}

void GfxWindow::HandleMessage(const Message& message) {
  // The window's own messages end here; the hooks see only what it leaves alone (input).
  switch (message.type) {
    case MessageType::Close:
      SetClosed();
      // The closed flag is set before the platform reacts, so its handler already sees IsClosed as
      // true.
      OnCloseRequested();
      return;
    case MessageType::Move:
      UpdatePosition(message.x, message.y);
      return;
    case MessageType::Size:
      // A minimised window reports no client area; keep the rectangle it will be restored to.
      if (IsMinimised() && (message.x == 0 || message.y == 0)) return;
      UpdateSize(message.x, message.y);
      return;
    case MessageType::Minimise:
      SetMinimised(true);
      return;
    case MessageType::Restore:
      SetMinimised(false);
      return;
    case MessageType::Focus:
      SetFocused(true);
      return;
    case MessageType::KillFocus:
      SetFocused(false);
      return;
    case MessageType::DpiChanged:
      // The DPI comes from the message's wParam, converted to float as it is.
      StoreDpi(static_cast<float>(message.wParam));
      return;
    default:
      break;
  }
  // The hooks' answer is ignored here, as the window has nothing further to do with an unhandled
  // message.
  OfferToHooks(message);
}

bool GfxWindow::OfferToHooks(const Message& message) {
  // A hook may remove itself while handling, so walk a copy.
  const std::vector<GfxWindowProcedureHook*> hooks = hooks_;
  for (GfxWindowProcedureHook* hook : hooks) {
    // Hooks are offered the message in registration order, and the first that consumes it ends the
    // walk.
    if (hook->HandleMessage(message)) return true;
  }
  return false;
}

}  // namespace vorn
