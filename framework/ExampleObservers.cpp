// Keys and window closing, both on the main thread inside the message loop.
#include "framework/ExampleObservers.h"

#include "framework/RenderThread.h"
#include "threading/MainThread.h"
#include "threading/TimerRegistry.h"
#include "output/GfxOutputDisplay.h"
#include "output/GfxOutputManager.h"

namespace vorn {

// Only key-down messages act, matched on their virtual key code. An empty `escapeTaken_` means
// Escape always asks the main thread to stop; otherwise it stops only while that function returns
// false.
void InputHandler::OnMessage(const Message& message) {
  if (message.type != MessageType::KeyDown) return;
  if (message.wParam == kKeyEscape) {
    if (!escapeTaken_ || !escapeTaken_()) MainThread::Get().RequestStop();
  } else if (message.wParam == kKeyOverlay) {
    renderThread_.ToggleOverlay();
  }
}

WindowCloseDetector::~WindowCloseDetector() { StopTimer(*this); }

void WindowCloseDetector::OnTimer() {
  // Cleared on each tick so that only this tick's Visit can ask for the stop.
  closeRequested_ = false;
  outputs_.VisitOutput(output_, *this);
  if (closeRequested_ || outputs_.OutputCount() == 0) MainThread::Get().RequestStop();
}

void WindowCloseDetector::Visit(GfxOutput& output) {
  // Any output that is not a display leaves the flag false.
  if (auto* display = dynamic_cast<GfxOutputDisplay*>(&output)) closeRequested_ = display->Window().IsClosed();
}

}  // namespace vorn
