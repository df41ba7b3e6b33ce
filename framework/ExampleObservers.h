// The run loop's two main-thread helpers: the key handler and the window-close detector.
#pragma once

#include <functional>

#include "threading/ObserverMainThread.h"
#include "threading/ObserverTimer.h"
#include "output/GfxOutputHandles.h"
#include "output/GfxOutputManagerVisitor.h"

namespace vorn {

class GfxOutputManager;
class RenderThread;

// Escape (virtual key 0x1B) ends the main loop unless `escapeTaken` says the interface uses it now; the key
// left of 1 (0xC0) toggles the statistics overlay.
class InputHandler : public ObserverMainThread {
 public:
  static constexpr int64_t kKeyEscape = 0x1B;
  static constexpr int64_t kKeyOverlay = 0xC0;

  explicit InputHandler(RenderThread& renderThread, std::function<bool()> escapeTaken = {})
      : renderThread_(renderThread), escapeTaken_(std::move(escapeTaken)) {}
  void OnMessage(const Message& message) override;

 private:
  RenderThread& renderThread_;
  std::function<bool()> escapeTaken_;
};

// Every 100 ms on the main thread: once the watched display output's window was asked to close, or no
// output is left, asks for the stop Escape asks for. The outputs stay until the run has stopped the render
// thread, so a frame that never ends cannot hold the close up.
class WindowCloseDetector : public ObserverTimer, public GfxOutputManagerVisitor {
 public:
  static constexpr int64_t kPeriodNs = 100000000;

  WindowCloseDetector(GfxOutputManager& outputs, GfxOutputHandle output) : outputs_(outputs), output_(output) {}
  // Stops its timer first.
  ~WindowCloseDetector() override;

  void OnTimer() override;
  void Visit(GfxOutput& output) override;

 private:
  GfxOutputManager& outputs_;
  GfxOutputHandle output_;
  bool closeRequested_ = false;
};

}  // namespace vorn
