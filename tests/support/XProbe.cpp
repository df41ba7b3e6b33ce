// Xlib with the XTest extension, and PNG writing for screenshots and test images.
#include "tests/support/XProbe.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <thread>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace vorn {

namespace {

// Long enough for a frame of the program under test on the software GPU to pass between two input events.
constexpr std::chrono::milliseconds kInputPause{120};

// Drives a live X display for window-level tests. The constructor takes a file lock per display
// that is shared across processes, connects with retries, and installs an error handler that drops
// errors about windows that have vanished; the destructor undoes these steps. Windows are found by
// title, visibility and optionally owning process. They are read back as 0xRRGGBB pixels through
// the visual's channel masks and fed synthetic keys, motion and buttons through XTest.
// previousHandler holds the handler replaced at connection until the probe restores it.
XErrorHandler previousHandler = nullptr;

// Another test's program may close its window between listing the windows and asking about one; Xlib's own
// handler would end the test process for that.
int IgnoreVanishedWindows(Display* display, XErrorEvent* error) {
  // Returning 0 drops the error; all other errors go to the handler that was there before, when
  // there was one.
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  return previousHandler ? previousHandler(display, error) : 0;
}

uint32_t Channel(unsigned long pixel, unsigned long mask) {
  unsigned long value = pixel & mask;
  // Shifts the mask and the masked value together until the mask's lowest bit is set, then keeps
  // eight bits. Pixel 0x123456 with mask 0xFF0000 gives 0x120000, which shifts 16 places to 0x12.
  // A zero mask gives 0.
  while (mask && (mask & 1u) == 0) {
    mask >>= 1;
    value >>= 1;
  }
  return static_cast<uint32_t>(value & 0xFF);
}

// Packs the three channels as 0xRRGGBB whatever the visual's bit layout; no alpha is kept.
uint32_t Rgb(const XImage* image, unsigned long pixel) {
  return Channel(pixel, image->red_mask) << 16 | Channel(pixel, image->green_mask) << 8 |
         Channel(pixel, image->blue_mask);
}

}  // namespace

XProbe::XProbe() {
  const char* name = std::getenv("DISPLAY");
  std::string lockPath = "/tmp/vorn-xprobe";
  // Each character that is not a letter or digit becomes '_', so DISPLAY ':99' gives
  // /tmp/vorn-xprobe_99.lock; an unset DISPLAY gives the bare prefix.
  for (const char* c = name ? name : ""; *c; ++c) lockPath += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  lock_ = open((lockPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // Blocks until every other probe of this display, in any process, has closed its descriptor; the
  // lock is then held until the destructor closes it. When the file cannot be opened, the probe
  // goes on without the lock.
  if (lock_ >= 0) flock(lock_, LOCK_EX);
  // Xvfb refuses about one connection in three made right after another one closed (measured here); the
  // next attempt a few milliseconds later is accepted.
  for (int attempt = 0; attempt < 50 && display_ == nullptr; ++attempt) {
    // Up to 50 attempts 20 ms apart, about one second in all; display_ stays null when every
    // attempt fails, and HasXTest then reports false.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A null name connects to the display named by DISPLAY.
    display_ = XOpenDisplay(nullptr);
  }
  // Under the lock: probes of one display never overlap, so the handler they restore is the one before.
  if (display_) previousHandler = XSetErrorHandler(IgnoreVanishedWindows);
}

XProbe::~XProbe() {
  if (display_) {
    // Syncing before the handler is restored means errors for requests still queued are handled by
    // IgnoreVanishedWindows, not by the handler it replaced.
    XSync(display_, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display_);
  }
  if (lock_ >= 0) close(lock_);
}

bool XProbe::HasXTest() const {
  int event = 0, error = 0, major = 0, minor = 0;
  // False when there is no connection as well as when the server lacks the extension.
  return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
}

unsigned long XProbe::FindWindow(const std::string& title, std::chrono::milliseconds limit, long pid) {
  // With only_if_exists False the atom is created when absent, so this lookup always yields one.
  const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
  auto ownedBy = [&](Window window) {
    // pid 0 accepts any window; otherwise a window without a single 32-bit _NET_WM_PID value does
    // not match.
    if (pid == 0) return true;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool owned = false;
    // Xlib returns format-32 properties as an array of long, hence the read through a long
    // pointer.
    if (XGetWindowProperty(display_, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 32 && count == 1)
      owned = *reinterpret_cast<const long*>(data) == pid;
    if (data) XFree(data);
    return owned;
  };
  Window found = 0;
  WaitUntil(
      [&] {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // Only direct children of the root are searched, so the program's window must be
        // top-level.
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return false;
        for (unsigned int i = 0; i < count && found == 0; ++i) {
          char* name = nullptr;
          XWindowAttributes attributes;
          if (XFetchName(display_, children[i], &name) && name != nullptr) {
            // A match needs the exact title, a viewable mapping and, when asked, the owning
            // process. The first match in XQueryTree's bottom-to-top stacking order wins.
            if (title == name && XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable && ownedBy(children[i]))
              found = children[i];
            XFree(name);
          }
        }
        if (children) XFree(children);
        return found != 0;
      },
      limit);
  // 0 when no window matched.
  return found;
}

std::string XProbe::WindowName(unsigned long window) {
  char* name = nullptr;
  std::string text;
  // Empty when the window has no name or the request fails.
  if (XFetchName(display_, window, &name) && name != nullptr) {
    text = name;
    XFree(name);
  }
  return text;
}

bool XProbe::WindowExists(unsigned long window) {
  // Syncing first means requests already queued on this connection are handled before the window
  // list is read.
  XSync(display_, False);
  // A vanished window would raise BadWindow; the query tree of the root does not.
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  bool exists = false;
  // Only top-level windows count, so a child window reports false.
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
    for (unsigned int i = 0; i < count; ++i) exists = exists || children[i] == window;
  if (children) XFree(children);
  return exists;
}

void XProbe::Raise(unsigned long window) {
  XRaiseWindow(display_, window);
  // Synced so the server has processed the raise before the method returns.
  XSync(display_, False);
}

std::vector<uint32_t> XProbe::Capture(unsigned long window, int& width, int& height) {
  XSync(display_, False);
  XWindowAttributes attributes;
  // Returns an empty vector when the window's attributes cannot be read, leaving width and height
  // unchanged.
  if (!XGetWindowAttributes(display_, window, &attributes)) return {};
  width = attributes.width;
  height = attributes.height;
  // Reads the whole window as a ZPixmap; if this fails, width and height already hold the window's
  // size even though the vector is empty.
  XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (!image) return {};
  // Row-major at y * width + x, one 0xRRGGBB value per pixel.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = Rgb(image, XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

std::optional<uint32_t> XProbe::Pixel(unsigned long window, int x, int y) {
  XSync(display_, False);
  // A 1x1 image at (x, y) in window coordinates; nullopt when the server returns none.
  XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  const uint32_t rgb = Rgb(image, XGetPixel(image, 0, 0));
  XDestroyImage(image);
  return rgb;
}

bool XProbe::SavePng(unsigned long window, const std::string& path) {
  int width = 0, height = 0;
  const std::vector<uint32_t> pixels = Capture(window, width, height);
  // False for an empty capture or when the file could not be written.
  return !pixels.empty() && WritePng(path, pixels, width, height);
}

void XProbe::PressKey(unsigned long window, unsigned long keysym, unsigned long modifier) {
  // No window manager hands out focus here: the test gives it, as a click on the window would.
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  // A modifier of 0 means no key is held.
  const KeyCode held = modifier ? XKeysymToKeycode(display_, modifier) : 0;
  // The modifier goes down before the key and comes up after it, as when a person holds it.
  if (held) XTestFakeKeyEvent(display_, held, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  if (held) XTestFakeKeyEvent(display_, held, False, CurrentTime);
  XSync(display_, False);
}

void XProbe::TypeText(unsigned long window, const std::string& text) {
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
  for (char c : text) {
    // For Latin-1 characters the keysym value equals the character code, so the byte itself serves
    // as the keysym.
    const KeySym symbol = static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    // Characters with no key in the current keyboard map are skipped.
    if (code == 0) continue;
    // Shifted when the key's first symbol is not the character (capitals, "_", ":").
    const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != symbol;
    if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    // Synced after each character so the presses reach the server in order.
    XSync(display_, False);
  }
}

void XProbe::MoveMouse(unsigned long window, int x, int y) {
  int rootX = 0, rootY = 0;
  Window child = 0;
  // Converts window-relative coordinates to root coordinates, because XTest motion events are
  // absolute on the screen.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
  XSync(display_, False);
}

void XProbe::MouseButton(int button, bool down) {
  // The button event goes wherever the pointer is, not to a named window; MoveMouse places the
  // pointer first.
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), down ? True : False, CurrentTime);
  XSync(display_, False);
}

void XProbe::Click(unsigned long window, int x, int y, int button) {
  // kInputPause separates move, press and release so the program handles each as its own event.
  MoveMouse(window, x, y);
  std::this_thread::sleep_for(kInputPause);
  MouseButton(button, true);
  std::this_thread::sleep_for(kInputPause);
  MouseButton(button, false);
  std::this_thread::sleep_for(kInputPause);
}

void XProbe::Drag(unsigned long window, int fromX, int fromY, int toX, int toY, int steps,
                  std::chrono::milliseconds duration) {
  MoveMouse(window, fromX, fromY);
  std::this_thread::sleep_for(kInputPause);
  // Drags always use button 1.
  MouseButton(1, true);
  std::this_thread::sleep_for(kInputPause);
  for (int step = 1; step <= steps; ++step) {
    // Integer steps toward the target, and steps must be positive because it divides. From 0 to
    // 100 in 3 steps gives 33, 66 and 100, so the last step lands exactly on the target.
    MoveMouse(window, fromX + (toX - fromX) * step / steps, fromY + (toY - fromY) * step / steps);
    // The duration is split evenly over the steps.
    std::this_thread::sleep_for(duration / steps);
  }
  std::this_thread::sleep_for(kInputPause);
  MouseButton(1, false);
  std::this_thread::sleep_for(kInputPause);
}

void XProbe::SendDeleteWindow(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // The same ClientMessage a window manager sends for a close request: WM_PROTOCOLS carrying
  // WM_DELETE_WINDOW.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask, the event goes to the client that created the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

void XProbe::SetIconic(unsigned long window, bool iconic) {
  const Atom state = XInternAtom(display_, "WM_STATE", False);
  // Writes WM_STATE as a window manager would, with no icon window; only the property changes, and
  // the window is not mapped or unmapped here.
  const long data[2] = {iconic ? IconicState : NormalState, None};
  XChangeProperty(display_, window, state, state, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(data), 2);
  XSync(display_, False);
}

void XProbe::Resize(unsigned long window, int width, int height) {
  XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(display_, False);
}

bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
  // Unpacks 0xRRGGBB into three bytes per pixel, so 0x123456 becomes 0x12, 0x34, 0x56; the top
  // byte is dropped.
  std::vector<uint8_t> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
  }
  // Rows are tightly packed, width * 3 bytes apart; stbi_write_png returns 0 on failure.
  return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

bool WritePngRgba(const std::string& path, const uint8_t* rgba, int width, int height) {
  // Expects width * height * 4 bytes with rows tightly packed, top row first.
  return stbi_write_png(path.c_str(), width, height, 4, rgba, width * 4) != 0;
}

}  // namespace vorn
