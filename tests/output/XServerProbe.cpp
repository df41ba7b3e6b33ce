// Xlib calls for the window tests, on a connection separate from GLFW's.
#include "tests/output/XServerProbe.h"

#include <GLFW/glfw3.h>

#include "output/native/linux/GlfwNativeX11.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "output/GfxWindow.h"

namespace vorn {

namespace {

// GetNativeHandle is a GLFWwindow for these windows; glfwGetX11Window turns it into the X window
// id, which names the same window on the probe's own connection.
Window NativeOf(const GfxWindow& window) {
  return glfwGetX11Window(static_cast<GLFWwindow*>(window.GetNativeHandle()));
}

}  // namespace

// XOpenDisplay with null opens the server named by DISPLAY; display_ stays null if that fails,
// which is why the destructor checks it.
XServerProbe::XServerProbe() : display_(XOpenDisplay(nullptr)) {}

XServerProbe::~XServerProbe() {
  if (display_) XCloseDisplay(display_);
}

std::optional<GfxRect> XServerProbe::Geometry(const GfxWindow& window) {
  // XSync waits until the server has handled every request this connection sent before the window
  // is queried.
  XSync(display_, False);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, NativeOf(window), &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child;
  // The window's origin translated into root-window coordinates gives its position on the screen;
  // the size comes from the attributes.
  XTranslateCoordinates(display_, NativeOf(window), DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return GfxRect{x, y, x + attributes.width, y + attributes.height};
}

bool XServerProbe::IsMapped(const GfxWindow& window) {
  XSync(display_, False);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, NativeOf(window), &attributes)) return false;
  // IsViewable means the window and all its ancestors are mapped.
  return attributes.map_state == IsViewable;
}

// Reads one pixel from the window's contents and returns it as 0xRRGGBB, or nothing when XGetImage
// fails.
std::optional<uint32_t> XServerProbe::Pixel(const GfxWindow& window, int x, int y) {
  XSync(display_, False);
  XImage* image = XGetImage(display_, NativeOf(window), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  auto channel = [&](unsigned long mask) -> uint32_t {
    unsigned long value = pixel & mask;
    // Shifts the mask and value right until the mask's lowest set bit reaches bit 0: with red_mask
    // 0xFF0000 and pixel 0x336699 the value 0x330000 becomes 0x33; a zero mask stops the loop at
    // once and yields 0.
    while (mask && (mask & 1u) == 0) {
      mask >>= 1;
      value >>= 1;
    }
    return static_cast<uint32_t>(value & 0xFF);
  };
  const uint32_t rgb = channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
  XDestroyImage(image);
  return rgb;
}

// Sends the WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, the message a window manager
// sends when the user closes a window.
void XServerProbe::SendDeleteWindow(const GfxWindow& window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = NativeOf(window);
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, NativeOf(window), False, NoEventMask, &event);
  XFlush(display_);
}

// Writes the WM_STATE property, a state and no icon window, with the iconic or normal state a
// window manager would set on minimising or restoring.
void XServerProbe::SetIconic(const GfxWindow& window, bool iconic) {
  const Atom state = XInternAtom(display_, "WM_STATE", False);
  const long data[2] = {iconic ? IconicState : NormalState, None};
  XChangeProperty(display_, NativeOf(window), state, state, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data), 2);
  XFlush(display_);
}

// Sends a press and then a release of the key the keysym maps to on this server, with the pointer
// assumed to be on the same screen.
void XServerProbe::SendKey(const GfxWindow& window, unsigned long keysym) {
  XEvent event{};
  event.xkey.type = KeyPress;
  event.xkey.display = display_;
  event.xkey.window = NativeOf(window);
  event.xkey.root = DefaultRootWindow(display_);
  event.xkey.time = CurrentTime;
  event.xkey.same_screen = True;
  event.xkey.keycode = XKeysymToKeycode(display_, keysym);
  XSendEvent(display_, NativeOf(window), True, KeyPressMask, &event);
  event.xkey.type = KeyRelease;
  XSendEvent(display_, NativeOf(window), True, KeyReleaseMask, &event);
  XFlush(display_);
}

// Sends a press and a release of the button at window coordinates (x, y).
void XServerProbe::SendButton(const GfxWindow& window, unsigned int button, int x, int y) {
  XEvent event{};
  event.xbutton.type = ButtonPress;
  event.xbutton.display = display_;
  event.xbutton.window = NativeOf(window);
  event.xbutton.root = DefaultRootWindow(display_);
  event.xbutton.time = CurrentTime;
  event.xbutton.x = x;
  event.xbutton.y = y;
  event.xbutton.button = button;
  event.xbutton.same_screen = True;
  XSendEvent(display_, NativeOf(window), True, ButtonPressMask, &event);
  event.xbutton.type = ButtonRelease;
  XSendEvent(display_, NativeOf(window), True, ButtonReleaseMask, &event);
  XFlush(display_);
}

// Sends a single motion event to window coordinates (x, y).
void XServerProbe::SendMotion(const GfxWindow& window, int x, int y) {
  XEvent event{};
  event.xmotion.type = MotionNotify;
  event.xmotion.display = display_;
  event.xmotion.window = NativeOf(window);
  event.xmotion.root = DefaultRootWindow(display_);
  event.xmotion.time = CurrentTime;
  event.xmotion.x = x;
  event.xmotion.y = y;
  event.xmotion.same_screen = True;
  XSendEvent(display_, NativeOf(window), True, PointerMotionMask, &event);
  XFlush(display_);
}

// Width and height come from the rectangle's edges; XFlush sends the request without waiting for
// the server to apply it.
void XServerProbe::MoveResize(const GfxWindow& window, const GfxRect& rect) {
  XMoveResizeWindow(display_, NativeOf(window), rect.left, rect.top, static_cast<unsigned>(rect.right - rect.left),
                    static_cast<unsigned>(rect.bottom - rect.top));
  XFlush(display_);
}

}  // namespace vorn
