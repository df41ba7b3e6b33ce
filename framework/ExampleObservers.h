// The run loop's two main-thread helpers: the key handler and the window-close detector.
#pragma once

#include <atomic>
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

// Every 100 ms on the main thread: removes the watched display output once its window was asked to
// close, and ends the main loop when no output is left. While *stopAtOnce holds (a frame that never ends
// keeps the output from being removed), the close request itself ends the loop.
class WindowCloseDetector : public ObserverTimer, public GfxOutputManagerVisitor {
 public:
  static constexpr int64_t kPeriodNs = 100000000;

  WindowCloseDetector(GfxOutputManager& outputs, GfxOutputHandle output,
                      const std::atomic<bool>* stopAtOnce = nullptr)
      : outputs_(outputs), output_(output), stopAtOnce_(stopAtOnce) {}
  // Stops its timer first.
  ~WindowCloseDetector() override;

  void OnTimer() override;
  void Visit(GfxOutput& output) override;

 private:
  GfxOutputManager& outputs_;
  GfxOutputHandle output_;
  const std::atomic<bool>* stopAtOnce_;
  bool closeRequested_ = false;
};

}  // namespace vorn
