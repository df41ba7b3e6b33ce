// Real GLFW windows on the X server: placement, state from the server's events, keys, closing.
#include <X11/keysym.h>

#include <memory>
#include <thread>
#include <vector>

#include "threading/ProgramClock.h"
#include "output/GfxDisplayEnumeration.h"
#include "output/GfxWindowProcedureHook.h"
#include "output/native/linux/GfxWindowGlfw.h"
#include "tests/output/WindowTestSupport.h"
#include "tests/output/XServerProbe.h"

namespace vorn {
namespace {

// Opens a real GLFW window with no parent. Its monitor and DPI come from the platform's display
// source.
std::unique_ptr<GfxWindowGlfw> Open(const GfxRect& rect, bool borderless) {
  return GfxWindowGlfw::Create(rect, "Window test", borderless, nullptr, PlatformDisplaySource());
}

TEST_F(WindowTest, DisplaysOfTheServer) {
  // Needs at least one monitor on the server. Enumeration puts the primary first, so front() must
  // be it.
  const std::vector<GfxDisplay> displays = EnumerateDisplays();
  ASSERT_FALSE(displays.empty());
  const GfxDisplay& display = displays.front();
  EXPECT_TRUE(display.primary);
  EXPECT_FALSE(display.monitorName.empty());
  EXPECT_GT(display.width, 0u);
  // The width field is the monitor rectangle's width in pixels.
  EXPECT_EQ(display.monitorRect.right - display.monitorRect.left, static_cast<int32_t>(display.width));
  EXPECT_GT(display.uiScale, 0.0f);
  // The work area lies within the monitor.
  EXPECT_GE(display.workArea.left, display.monitorRect.left);
  EXPECT_LE(display.workArea.right, display.monitorRect.right);
}

TEST_F(WindowTest, BorderlessWindowCoversItsMonitorExactly) {
  const GfxDisplay display = EnumerateDisplays().front();
  auto window = Open(display.monitorRect, true);
  ASSERT_NE(window, nullptr);
  window->Show();
  XServerProbe probe;
  ASSERT_TRUE(probe.IsOpen());
  // Mapping happens on the server, so events are pumped until the probe sees the window mapped.
  // PumpFor then lets later configure events arrive before the geometry is read.
  ASSERT_TRUE(PumpUntil([&] { return probe.IsMapped(*window); }));
  PumpFor(50);
  // The server's geometry and the window's own rectangle must agree with the monitor rectangle.
  EXPECT_EQ(probe.Geometry(*window), display.monitorRect);
  EXPECT_EQ(window->GetRect(), display.monitorRect);
  // The window's DPI is the monitor's uiScale times 96, so a scale of 1.25 gives 120.
  EXPECT_FLOAT_EQ(window->GetDpi(), display.uiScale * 96.0f);
}

TEST_F(WindowTest, FramedWindowHasTheRequestedClientRectangle) {
  const GfxRect rect{120, 80, 760, 560};
  auto window = Open(rect, false);
  ASSERT_NE(window, nullptr);
  window->Show();
  XServerProbe probe;
  ASSERT_TRUE(PumpUntil([&] { return probe.IsMapped(*window); }));
  PumpFor(50);
  EXPECT_EQ(window->GetRect(), rect);
  // The server reports exactly the requested rectangle, so for a framed window the rectangle is
  // the client area, not the outer frame.
  EXPECT_EQ(probe.Geometry(*window), rect);
}

TEST_F(WindowTest, RectangleFollowsTheServer) {
  auto window = Open({100, 100, 500, 400}, false);
  ASSERT_NE(window, nullptr);
  window->Show();
  XServerProbe probe;
  ASSERT_TRUE(PumpUntil([&] { return probe.IsMapped(*window); }));

  // Moved and sized from outside, as a window manager or the user would.
  const GfxRect moved{300, 200, 940, 680};
  probe.MoveResize(*window, moved);
  // An outside move reaches GetRect only through the server's events, so the check pumps until
  // they arrive. The left edge is printed on failure.
  EXPECT_TRUE(PumpUntil([&] { return window->GetRect() == moved; })) << window->GetRect().left;

  const GfxRect placed{50, 60, 370, 300};
  window->SetRect(placed);
  // SetRect updates GetRect at once. The server's geometry is checked only after pumping.
  EXPECT_EQ(window->GetRect(), placed);
  PumpFor(50);
  EXPECT_EQ(probe.Geometry(*window), placed);
  EXPECT_EQ(window->GetRect(), placed);
}

TEST_F(WindowTest, MinimiseAndRestoreKeepTheRectangle) {
  const GfxRect rect{200, 150, 840, 630};
  auto window = Open(rect, false);
  ASSERT_NE(window, nullptr);
  window->Show();
  XServerProbe probe;
  ASSERT_TRUE(PumpUntil([&] { return probe.IsMapped(*window); }));
  PumpFor(20);

  // Iconifying and restoring must leave the stored rectangle as it was, not replace it with
  // whatever the server reports for an iconic window.
  probe.SetIconic(*window, true);
  ASSERT_TRUE(PumpUntil([&] { return window->IsMinimised(); }));
  EXPECT_EQ(window->GetRect(), rect);
  probe.SetIconic(*window, false);
  ASSERT_TRUE(PumpUntil([&] { return !window->IsMinimised(); }));
  EXPECT_EQ(window->GetRect(), rect);
}

class KeyRecorder : public GfxWindowProcedureHook {
 public:
  bool HandleMessage(const Message& message) override {
    messages.push_back(message);
    return false;
  }
  // Matches on message type and wParam only.
  bool Saw(MessageType type, int64_t wParam) const {
    for (const Message& message : messages)
      if (message.type == type && message.wParam == wParam) return true;
    return false;
  }
  std::vector<Message> messages;
};

TEST_F(WindowTest, KeysArriveWithVirtualKeyCodes) {
  auto window = Open({0, 0, 320, 240}, false);
  ASSERT_NE(window, nullptr);
  KeyRecorder recorder;
  window->AddProcedureHook(&recorder);
  window->Show();
  XServerProbe probe;
  ASSERT_TRUE(PumpUntil([&] { return probe.IsMapped(*window); }));

  // The keys are sent in order and the test waits for the last key's KeyUp, so the earlier keys'
  // messages should already be recorded.
  probe.SendKey(*window, XK_Escape);
  probe.SendKey(*window, XK_grave);
  probe.SendKey(*window, XK_a);
  EXPECT_TRUE(PumpUntil([&] { return recorder.Saw(MessageType::KeyUp, 'A'); }));
  // X keysyms become virtual key codes: Escape is 0x1B, grave is 0xC0, and the a key is uppercase
  // 'A' for KeyDown/KeyUp, while its Char message carries lowercase 'a'.
  EXPECT_TRUE(recorder.Saw(MessageType::KeyDown, 0x1B));
  EXPECT_TRUE(recorder.Saw(MessageType::KeyDown, 0xC0));
  EXPECT_TRUE(recorder.Saw(MessageType::KeyDown, 'A'));
  EXPECT_TRUE(recorder.Saw(MessageType::Char, 'a'));
  // Every message carries the window it came from.
  for (const Message& message : recorder.messages) EXPECT_EQ(message.window, window.get());
  window->RemoveProcedureHook(&recorder);
}

TEST_F(WindowTest, MouseAndWheelArriveAsMessages) {
  auto window = Open({0, 0, 320, 240}, false);
  ASSERT_NE(window, nullptr);
  KeyRecorder recorder;
  window->AddProcedureHook(&recorder);
  window->Show();
  XServerProbe probe;
  ASSERT_TRUE(PumpUntil([&] { return probe.IsMapped(*window); }));

  probe.SendMotion(*window, 37, 52);
  // Motion arrives as MouseMove with wParam 0 and the window-relative position 37, 52.
  ASSERT_TRUE(PumpUntil([&] { return recorder.Saw(MessageType::MouseMove, 0); }));
  for (const Message& message : recorder.messages) {
    if (message.type != MessageType::MouseMove) continue;
    EXPECT_EQ(message.x, 37);
    EXPECT_EQ(message.y, 52);
  }

  // X buttons 1, 2, 3 are left, middle, right; 4 and 5 the wheel up and down; 6 and 7 the
  // horizontal wheel.
  struct Case {
    unsigned int xButton;
    MessageType type;
    int64_t wParam;
    float wheel;
  };
  const Case cases[] = {
      {1, MessageType::MouseButtonDown, 0, 0.0f}, {3, MessageType::MouseButtonDown, 1, 0.0f},
      {2, MessageType::MouseButtonDown, 2, 0.0f}, {4, MessageType::MouseWheel, 0, 1.0f},
      {5, MessageType::MouseWheel, 0, -1.0f},     {6, MessageType::MouseWheel, 1, 1.0f},
      {7, MessageType::MouseWheel, 1, -1.0f},
  };
  for (const Case& c : cases) {
    recorder.messages.clear();
    probe.SendButton(*window, c.xButton, 20, 30);
    // A button press yields MouseButtonDown then MouseButtonUp, so the wait is on the Up. A wheel
    // click yields a single MouseWheel.
    const MessageType last = c.type == MessageType::MouseWheel ? MessageType::MouseWheel : MessageType::MouseButtonUp;
    ASSERT_TRUE(PumpUntil([&] { return recorder.Saw(last, c.wParam); })) << "X button " << c.xButton;
    std::vector<MessageType> types;
    for (const Message& message : recorder.messages) {
      types.push_back(message.type);
      EXPECT_EQ(message.wParam, c.wParam) << "X button " << c.xButton;
      EXPECT_EQ(message.wheel, c.wheel) << "X button " << c.xButton;
    }
    // The exact sequence is checked, so a duplicate or extra message fails the case.
    const std::vector<MessageType> expected =
        c.type == MessageType::MouseWheel ? std::vector<MessageType>{MessageType::MouseWheel}
                                          : std::vector<MessageType>{MessageType::MouseButtonDown,
                                                                     MessageType::MouseButtonUp};
    EXPECT_EQ(types, expected) << "X button " << c.xButton;
  }
  window->RemoveProcedureHook(&recorder);
}

// Ends the main loop once the watched window is closed, checking like the application does.
class CloseWatcher : public ObserverTimer {
 public:
  explicit CloseWatcher(const GfxWindow& window) : window_(window) {}
  void OnTimer() override {
    // Stops the loop on close or after the deadline, so a lost delete request ends Run instead of
    // hanging, and the IsClosed check then fails.
    if (window_.IsClosed() || ProgramClock::NowNs() > deadlineNs) MainThread::Get().RequestStop();
  }
  int64_t deadlineNs = 0;

 private:
  const GfxWindow& window_;
};

TEST_F(WindowTest, CloseRequestEndsTheMainLoop) {
  auto window = Open({0, 0, 320, 240}, false);
  ASSERT_NE(window, nullptr);
  window->Show();
  XServerProbe probe;
  ASSERT_TRUE(PumpUntil([&] { return probe.IsMapped(*window); }));

  MainThread& main = MainThread::Get();
  // A stop request left over from earlier would end Run at once, so it is cleared before the run
  // and again afterwards for later tests.
  main.ClearStopRequest();
  // While Run loops, window events come through the fixture's pump, which is removed again
  // afterwards.
  main.SetMessagePump(&pump);
  CloseWatcher watcher(*window);
  watcher.deadlineNs = ProgramClock::NowNs() + 5'000'000'000;  // a safety net, not a timing check
  // The watcher checks every 100 ms (100'000'000 ns).
  main.StartTimer(watcher, 100'000'000);
  probe.SendDeleteWindow(*window);
  main.Run();
  main.StopTimer(watcher);
  main.SetMessagePump(nullptr);
  main.ClearStopRequest();

  EXPECT_TRUE(window->IsClosed());
  EXPECT_FALSE(probe.IsMapped(*window));  // closing hides it; the native window stays for its swapchain
}

}  // namespace
}  // namespace vorn
