// The input adapter: the queue filled from the window's messages and its translation into ImGui's IO.
#include "app/ImGuiInputAdapter.h"

#include <imgui.h>

#include <cmath>

#include "output/GfxWindow.h"

namespace kavrin {

namespace {

using vorn::Message;
using vorn::MessageType;

constexpr int64_t kShift = 0x10, kLeftShift = 0xA0, kRightShift = 0xA1;
constexpr int64_t kControl = 0x11, kLeftControl = 0xA2, kRightControl = 0xA3;
constexpr int64_t kAlt = 0x12, kLeftAlt = 0xA4, kRightAlt = 0xA5;
constexpr int64_t kLeftSuper = 0x5B, kRightSuper = 0x5C;

// Indexed by ImGuiKey_. The key pad's Enter arrives as Enter (0x0D), so it has no code of its own.
constexpr int kVirtualKeys[ImGuiKey_COUNT] = {
    0x09,  // Tab
    0x25,  // LeftArrow
    0x27,  // RightArrow
    0x26,  // UpArrow
    0x28,  // DownArrow
    0x21,  // PageUp
    0x22,  // PageDown
    0x24,  // Home
    0x23,  // End
    0x2D,  // Insert
    0x2E,  // Delete
    0x08,  // Backspace
    0x20,  // Space
    0x0D,  // Enter
    0x1B,  // Escape
    -1,    // KeyPadEnter
    'A',  'C', 'V', 'X', 'Y', 'Z',
};

}  // namespace

int VirtualKeyForImGuiKey(int imguiKey) {
  return imguiKey >= 0 && imguiKey < ImGuiKey_COUNT ? kVirtualKeys[imguiKey] : -1;
}

ImGuiInputAdapter& ImGuiInputAdapter::Get() {
  // Leaked on purpose: a window destroyed after static destruction still holds the pointer.
  static ImGuiInputAdapter* adapter = new ImGuiInputAdapter();
  return *adapter;
}

void ImGuiInputAdapter::Connect(vorn::GfxWindow& window) {
  // Removing first keeps one entry however often the window is connected, without remembering windows
  // (a new window may be made at the address of a destroyed one).
  window.RemoveProcedureHook(this);
  window.AddProcedureHook(this);
}

bool ImGuiInputAdapter::HandleMessage(const Message& message) {
  switch (message.type) {
    case MessageType::KeyDown:
    case MessageType::KeyUp:
    case MessageType::Char:
    case MessageType::MouseButtonDown:
    case MessageType::MouseButtonUp:
    case MessageType::MouseMove:
    case MessageType::MouseWheel:
    case MessageType::Focus:
    case MessageType::KillFocus:
    case MessageType::DpiChanged: {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(message);
      break;
    }
    default: break;
  }
  return false;
}

void ImGuiInputAdapter::PostDpi(float dpi) {
  Message message;
  message.type = MessageType::DpiChanged;
  message.wParam = std::lround(dpi);
  HandleMessage(message);
}

void ImGuiInputAdapter::PostFocus(bool focused) {
  Message message;
  message.type = focused ? MessageType::Focus : MessageType::KillFocus;
  HandleMessage(message);
}

size_t ImGuiInputAdapter::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void ImGuiInputAdapter::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
  keysDown_.reset();
  keysChanged_.reset();
  buttonsChanged_ = 0;
  dpi_ = 96.0f;
  modalOpen_.store(false);
}

void ImGuiInputAdapter::Apply(ImGuiIO& io) {
  keysChanged_.reset();
  buttonsChanged_ = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!queue_.empty() && ApplyOne(io, queue_.front())) queue_.pop_front();
  }
  UpdateModifiers(io);
}

bool ImGuiInputAdapter::ApplyOne(ImGuiIO& io, const Message& message) {
  switch (message.type) {
    case MessageType::KeyDown:
    case MessageType::KeyUp: {
      if (message.wParam < 0 || message.wParam >= static_cast<int64_t>(keysDown_.size())) return true;
      const size_t key = static_cast<size_t>(message.wParam);
      const bool down = message.type == MessageType::KeyDown;
      // An auto-repeat changes nothing: ImGui repeats held keys itself.
      if (keysDown_[key] == down) return true;
      if (keysChanged_[key]) return false;
      keysDown_[key] = down;
      keysChanged_[key] = true;
      io.KeysDown[key] = down;
      return true;
    }
    case MessageType::Char:
      if (message.wParam > 0 && message.wParam < 0x110000) io.AddInputCharacter(static_cast<unsigned>(message.wParam));
      return true;
    case MessageType::MouseMove:
      // ImGui takes a press's position from the frame's mouse position: a move after a press waits.
      if (buttonsChanged_ != 0) return false;
      io.MousePos = ImVec2(static_cast<float>(message.x), static_cast<float>(message.y));
      return true;
    case MessageType::MouseButtonDown:
    case MessageType::MouseButtonUp: {
      if (message.wParam < 0 || message.wParam >= 5) return true;
      const int button = static_cast<int>(message.wParam);
      const bool down = message.type == MessageType::MouseButtonDown;
      const uint8_t bit = static_cast<uint8_t>(1u << button);
      if (io.MouseDown[button] != down && (buttonsChanged_ & bit) != 0) return false;
      io.MousePos = ImVec2(static_cast<float>(message.x), static_cast<float>(message.y));
      if (io.MouseDown[button] != down) buttonsChanged_ |= bit;
      io.MouseDown[button] = down;
      return true;
    }
    case MessageType::MouseWheel:
      if (message.wParam == 1) {
        io.MouseWheelH += message.wheel;
      } else {
        io.MouseWheel += message.wheel;
      }
      return true;
    case MessageType::Focus: io.AddFocusEvent(true); return true;
    case MessageType::KillFocus:
      // ImGui releases its keys when focus goes; so do we, or their key-up (sent elsewhere) never comes.
      io.AddFocusEvent(false);
      for (size_t key = 0; key < keysDown_.size(); ++key) {
        if (keysDown_[key]) io.KeysDown[key] = false;
      }
      keysDown_.reset();
      return true;
    case MessageType::DpiChanged:
      if (message.wParam > 0) dpi_ = static_cast<float>(message.wParam);
      return true;
    default: return true;
  }
}

void ImGuiInputAdapter::UpdateModifiers(ImGuiIO& io) const {
  auto held = [this](std::initializer_list<int64_t> keys) {
    for (int64_t key : keys)
      if (keysDown_[static_cast<size_t>(key)]) return true;
    return false;
  };
  io.KeyShift = held({kShift, kLeftShift, kRightShift});
  io.KeyCtrl = held({kControl, kLeftControl, kRightControl});
  io.KeyAlt = held({kAlt, kLeftAlt, kRightAlt});
  io.KeySuper = held({kLeftSuper, kRightSuper});
}

}  // namespace kavrin
