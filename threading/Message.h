// The engine's own window-message record, filled by the window layer from the system's events.
#pragma once

#include <cstdint>

namespace vorn {

enum class MessageType : uint32_t {
  KeyDown,
  KeyUp,
  Char,
  Close,
  Size,
  Move,
  Focus,
  KillFocus,
  Minimise,
  Restore,
  DpiChanged,
  MouseButtonDown,
  MouseButtonUp,
  MouseMove,
  MouseWheel,
};

struct Message {
  // The GfxWindow the message is for; opaque at this level.
  void* window = nullptr;
  MessageType type = MessageType::KeyDown;
  // Key messages carry the virtual-key code in wParam; Char carries the code point.
  int64_t wParam = 0;
  int64_t lParam = 0;
  // Position (pointer, window or new size, by type) and wheel steps, unpacked for convenience.
  int32_t x = 0;
  int32_t y = 0;
  float wheel = 0.0f;
};

}  // namespace vorn
