// Key translation table: letters and digits share their codes, the rest is listed.
#include "output/native/linux/GlfwKeys.h"

#include <GLFW/glfw3.h>

namespace vorn {

// Letters, digits, function keys and keypad digits are mapped by range arithmetic before the
// switch; the remaining keys are listed one by one, and anything unlisted yields 0.
int64_t VirtualKeyFromGlfw(int key) {
  // GLFW numbers these keys by their ASCII characters, and the virtual-key codes use the same
  // values, so they pass through unchanged: GLFW_KEY_A is 65 and returns 65.
  if ((key >= GLFW_KEY_A && key <= GLFW_KEY_Z) || (key >= GLFW_KEY_0 && key <= GLFW_KEY_9)) return key;
  // F1 to F24 are contiguous in both numberings: F3 gives 0x70 + 2 = 0x72. GLFW_KEY_F25 lies
  // outside the range and falls through to the switch's 0.
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F24) return 0x70 + (key - GLFW_KEY_F1);
  // Keypad digits likewise: KP_7 gives 0x60 + 7 = 0x67. The keypad's other keys are listed in the
  // switch.
  if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) return 0x60 + (key - GLFW_KEY_KP_0);
  switch (key) {
    case GLFW_KEY_SPACE: return 0x20;
    case GLFW_KEY_APOSTROPHE: return 0xDE;
    case GLFW_KEY_COMMA: return 0xBC;
    case GLFW_KEY_MINUS: return 0xBD;
    case GLFW_KEY_PERIOD: return 0xBE;
    case GLFW_KEY_SLASH: return 0xBF;
    case GLFW_KEY_SEMICOLON: return 0xBA;
    case GLFW_KEY_EQUAL: return 0xBB;
    case GLFW_KEY_LEFT_BRACKET: return 0xDB;
    case GLFW_KEY_BACKSLASH: return 0xDC;
    case GLFW_KEY_RIGHT_BRACKET: return 0xDD;
    case GLFW_KEY_GRAVE_ACCENT: return 0xC0;
    case GLFW_KEY_WORLD_1: return 0xE2;
    case GLFW_KEY_ESCAPE: return 0x1B;
    case GLFW_KEY_ENTER: return 0x0D;
    case GLFW_KEY_TAB: return 0x09;
    case GLFW_KEY_BACKSPACE: return 0x08;
    case GLFW_KEY_INSERT: return 0x2D;
    case GLFW_KEY_DELETE: return 0x2E;
    case GLFW_KEY_RIGHT: return 0x27;
    case GLFW_KEY_LEFT: return 0x25;
    case GLFW_KEY_DOWN: return 0x28;
    case GLFW_KEY_UP: return 0x26;
    case GLFW_KEY_PAGE_UP: return 0x21;
    case GLFW_KEY_PAGE_DOWN: return 0x22;
    case GLFW_KEY_HOME: return 0x24;
    case GLFW_KEY_END: return 0x23;
    case GLFW_KEY_CAPS_LOCK: return 0x14;
    case GLFW_KEY_SCROLL_LOCK: return 0x91;
    case GLFW_KEY_NUM_LOCK: return 0x90;
    case GLFW_KEY_PRINT_SCREEN: return 0x2C;
    case GLFW_KEY_PAUSE: return 0x13;
    case GLFW_KEY_KP_DECIMAL: return 0x6E;
    case GLFW_KEY_KP_DIVIDE: return 0x6F;
    case GLFW_KEY_KP_MULTIPLY: return 0x6A;
    case GLFW_KEY_KP_SUBTRACT: return 0x6D;
    case GLFW_KEY_KP_ADD: return 0x6B;
    // Keypad Enter returns the same code as the main Enter key, so the two cannot be told apart
    // after translation.
    case GLFW_KEY_KP_ENTER: return 0x0D;
    case GLFW_KEY_LEFT_SHIFT: return 0xA0;
    case GLFW_KEY_RIGHT_SHIFT: return 0xA1;
    case GLFW_KEY_LEFT_CONTROL: return 0xA2;
    case GLFW_KEY_RIGHT_CONTROL: return 0xA3;
    case GLFW_KEY_LEFT_ALT: return 0xA4;
    case GLFW_KEY_RIGHT_ALT: return 0xA5;
    case GLFW_KEY_LEFT_SUPER: return 0x5B;
    case GLFW_KEY_RIGHT_SUPER: return 0x5C;
    case GLFW_KEY_MENU: return 0x5D;
    // Covers GLFW_KEY_UNKNOWN and keys without an entry, such as GLFW_KEY_KP_EQUAL.
    default: return 0;
  }
}

}  // namespace vorn
