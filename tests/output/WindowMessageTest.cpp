// How a window's state follows its messages and how hooks see them; no display needed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "threading/Message.h"
#include "output/GfxWindowProcedureHook.h"
#include "tests/output/FakeWindow.h"

namespace vorn {
namespace {

// Fills only the window, type, position and wParam; every other field of the message keeps its
// default.
Message Make(GfxWindow& window, MessageType type, int32_t x = 0, int32_t y = 0, int64_t wParam = 0) {
  Message message;
  message.window = &window;
  message.type = type;
  message.x = x;
  message.y = y;
  message.wParam = wParam;
  return message;
}

// Records the type of every message it is given and consumes, by returning true, only messages of
// the one type it was built with, and only when consumes is set.
class RecordingHook : public GfxWindowProcedureHook {
 public:
  explicit RecordingHook(MessageType consume, bool consumes) : consume_(consume), consumes_(consumes) {}
  bool HandleMessage(const Message& message) override {
    seen.push_back(message.type);
    return consumes_ && message.type == consume_;
  }
  std::vector<MessageType> seen;

 private:
  MessageType consume_;
  bool consumes_;
};

// The Size message of 0 x 0 arrives while minimised, which is the case the rectangle must survive.
TEST(WindowMessageTest, MinimiseAndRestoreKeepTheRectangle) {
  FakeWindow window({100, 50, 740, 530});
  window.HandleMessage(Make(window, MessageType::Minimise));
  EXPECT_TRUE(window.IsMinimised());
  // What a minimised window reports as its client size must not shrink the rectangle.
  window.HandleMessage(Make(window, MessageType::Size, 0, 0));
  window.HandleMessage(Make(window, MessageType::Restore));
  EXPECT_FALSE(window.IsMinimised());
  EXPECT_EQ(window.GetRect(), (GfxRect{100, 50, 740, 530}));
}

TEST(WindowMessageTest, MoveAndSizeUpdateTheRectangle) {
  FakeWindow window({100, 50, 740, 530});
  // Move keeps the size: the 640 x 480 window at (100, 50) placed at (200, 10) ends at (840, 490).
  window.HandleMessage(Make(window, MessageType::Move, 200, 10));
  EXPECT_EQ(window.GetRect(), (GfxRect{200, 10, 840, 490}));
  // Size keeps the top-left corner, so 320 x 240 from (200, 10) gives right 520 and bottom 250.
  window.HandleMessage(Make(window, MessageType::Size, 320, 240));
  EXPECT_EQ(window.GetRect(), (GfxRect{200, 10, 520, 250}));
  EXPECT_EQ(window.GetWidth(), 320);
  EXPECT_EQ(window.GetHeight(), 240);
  // Sizes are clamped to what 16 bits hold.
  window.HandleMessage(Make(window, MessageType::Size, 70000, -5));
  // A width of 70000 becomes 65535 and a height of -5 becomes 0, so the bottom equals the top, 10.
  EXPECT_EQ(window.GetRect(), (GfxRect{200, 10, 200 + 65535, 10}));
}

TEST(WindowMessageTest, FocusAndCloseFlags) {
  FakeWindow window;
  window.HandleMessage(Make(window, MessageType::Focus));
  EXPECT_TRUE(window.IsFocused());
  window.HandleMessage(Make(window, MessageType::KillFocus));
  EXPECT_FALSE(window.IsFocused());
  EXPECT_FALSE(window.IsClosed());
  window.HandleMessage(Make(window, MessageType::Close));
  EXPECT_TRUE(window.IsClosed());
}

// Sending 96 leaves the flag clear, so 96 must already be the window's dpi; 144 is new and sets
// the flag again.
TEST(WindowMessageTest, DpiChangeSetsTheFlagOnlyForANewDpi) {
  FakeWindow window;
  EXPECT_EQ(window.GetDpiChanged(), 1);  // set after creation
  window.ClearDpiChanged();
  window.HandleMessage(Make(window, MessageType::DpiChanged, 0, 0, 96));
  EXPECT_EQ(window.GetDpiChanged(), 0);
  window.HandleMessage(Make(window, MessageType::DpiChanged, 0, 0, 144));
  EXPECT_FLOAT_EQ(window.GetDpi(), 144.0f);
  EXPECT_EQ(window.GetDpiChanged(), 1);
}

// Hooks run in the order they were added; the first consumes KeyDown, so only the Char message
// reaches the second, and after the first is removed the second gets KeyDown.
TEST(WindowMessageTest, AConsumingHookHidesTheMessageFromLaterHooks) {
  FakeWindow window;
  RecordingHook first(MessageType::KeyDown, true);
  RecordingHook second(MessageType::KeyDown, false);
  window.AddProcedureHook(&first);
  window.AddProcedureHook(&second);
  window.HandleMessage(Make(window, MessageType::KeyDown, 0, 0, 0x1B));
  window.HandleMessage(Make(window, MessageType::Char, 0, 0, 'a'));
  EXPECT_EQ(first.seen, (std::vector<MessageType>{MessageType::KeyDown, MessageType::Char}));
  EXPECT_EQ(second.seen, (std::vector<MessageType>{MessageType::Char}));

  window.RemoveProcedureHook(&first);
  window.HandleMessage(Make(window, MessageType::KeyDown, 0, 0, 0x1B));
  EXPECT_EQ(first.seen.size(), 2u);
  EXPECT_EQ(second.seen.back(), MessageType::KeyDown);
}

// Messages of the kinds the window handles itself never reach a hook, even one that consumes
// nothing, while input messages all reach it in the order sent.
TEST(WindowMessageTest, HooksSeeOnlyWhatTheWindowLeavesAlone) {
  FakeWindow window;
  RecordingHook hook(MessageType::KeyDown, false);
  window.AddProcedureHook(&hook);
  const std::vector<MessageType> own = {MessageType::Move,     MessageType::Size,    MessageType::Focus,
                                        MessageType::KillFocus, MessageType::Minimise, MessageType::Restore,
                                        MessageType::DpiChanged, MessageType::Close};
  const std::vector<MessageType> input = {MessageType::KeyDown,         MessageType::KeyUp,
                                          MessageType::Char,            MessageType::MouseButtonDown,
                                          MessageType::MouseButtonUp,   MessageType::MouseMove,
                                          MessageType::MouseWheel};
  // The wParam of 96 is the value a DpiChanged message carries; the other kinds here ignore it.
  for (MessageType type : own) window.HandleMessage(Make(window, type, 10, 10, 96));
  EXPECT_TRUE(hook.seen.empty());
  for (MessageType type : input) window.HandleMessage(Make(window, type));
  EXPECT_EQ(hook.seen, input);
}

TEST(WindowMessageTest, RenderThreadNeverSeesAHalfMovedRectangle) {
  // The main thread moves the window between two places of one size while another thread reads it.
  const GfxRect a{0, 0, 640, 480};
  // b has the same 640 x 480 size as a, so each Move switches between the two whole rectangles;
  // its coordinates lie far outside 16 bits, and a read that mixed fields of a and b would match
  // neither.
  const GfxRect b{-100000, 70000, -99360, 70480};
  FakeWindow window(a);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      const GfxRect rect = window.GetRect();
      if (!(rect == a) && !(rect == b)) ++torn;
    }
  });
  for (int i = 0; i < 200000; ++i) {
    // Even iterations move to b, odd ones back to a, so the window ends at a after the loop.
    const GfxRect& to = i % 2 ? a : b;
    window.HandleMessage(Make(window, MessageType::Move, to.left, to.top));
  }
  stop = true;
  reader.join();
  // Every rectangle the reader saw had to equal a or b.
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace vorn
