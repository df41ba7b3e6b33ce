// Child process control (posix_spawn, waitpid, /proc) and Xlib with the XTest extension.
#include "tests/framework/ExampleRunner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

// The test's own environment, handed unchanged to the spawned example.
extern char** environ;

namespace vorn {

namespace {

// Reads the whole file. A missing file yields an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// mkstemp creates the file and fills in the XXXXXX. The descriptor is closed at once because only
// the path is needed and the child reopens it.
std::string TempPath(const char* kind) {
  char pattern[64];
  std::snprintf(pattern, sizeof(pattern), "/tmp/vorn_example_%s_XXXXXX", kind);
  const int fd = mkstemp(pattern);
  if (fd >= 0) close(fd);
  return pattern;
}

}  // namespace

ExampleRunner::ExampleRunner(const std::vector<std::string>& arguments)
    : outputPath_(TempPath("out")), errorPath_(TempPath("err")) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to the two temporary files, truncated on open.
  posix_spawn_file_actions_addopen(&actions, 1, outputPath_.c_str(), O_WRONLY | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errorPath_.c_str(), O_WRONLY | O_TRUNC, 0600);
  std::vector<std::string> argv{VORN_EXAMPLE_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  // The pointers refer into argv's strings, which live until posix_spawn has returned.
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  // pid_ is set only when the spawn succeeds.
  if (posix_spawn(&pid, VORN_EXAMPLE_PATH, &actions, nullptr, pointers.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

ExampleRunner::~ExampleRunner() {
  // Only a child not yet reaped by WaitForExit is killed. waitpid then reaps it so no zombie
  // remains.
  if (pid_ > 0 && !exitCode_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::remove(outputPath_.c_str());
  std::remove(errorPath_.c_str());
}

std::optional<int> ExampleRunner::WaitForExit(std::chrono::milliseconds limit) {
  // A cached exit code is returned without polling again. Otherwise waitpid with WNOHANG is polled
  // until the limit, and nullopt means the child is still running.
  if (exitCode_ || pid_ <= 0) return exitCode_;
  WaitUntil(
      [&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        // A child ended by a signal reports 128 plus the signal, as shells do. For example,
        // SIGKILL (9) gives 137.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      limit);
  return exitCode_;
}

std::optional<uint64_t> ExampleRunner::CpuTicks() const {
  std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold spaces): state is field 3, utime 14, stime 15.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // Skipping ") " makes the first token field 3. The loop then counts up to field 15, and the sum
  // is in clock ticks.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  uint64_t utime = 0, stime = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) stime = std::stoull(field);
  }
  return utime + stime;
}

std::string ExampleRunner::Output() const { return ReadText(outputPath_); }
std::string ExampleRunner::Errors() const { return ReadText(errorPath_); }

// display_ is null when no X server is reachable, and HasXTest then reports false.
XProbe::XProbe() : display_(XOpenDisplay(nullptr)) {}

XProbe::~XProbe() {
  if (display_) XCloseDisplay(display_);
}

bool XProbe::HasXTest() const {
  int event = 0, error = 0, major = 0, minor = 0;
  return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
}

// Polls the root window's direct children for one whose name equals title and is viewable. It
// returns 0 if none appears within the limit.
unsigned long XProbe::FindWindow(const std::string& title, std::chrono::milliseconds limit) {
  Window found = 0;
  WaitUntil(
      [&] {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return false;
        for (unsigned int i = 0; i < count && found == 0; ++i) {
          char* name = nullptr;
          XWindowAttributes attributes;
          if (XFetchName(display_, children[i], &name) && name != nullptr) {
            if (title == name && XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable)
              found = children[i];
            XFree(name);
          }
        }
        if (children) XFree(children);
        return found != 0;
      },
      limit);
  return found;
}

std::vector<uint32_t> XProbe::Capture(unsigned long window, int& width, int& height) {
  XSync(display_, False);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return {};
  width = attributes.width;
  height = attributes.height;
  XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (!image) return {};
  // Shifts the mask down to bit 0 and keeps eight bits. For example, red_mask 0xFF0000 and pixel
  // 0x123456 give 0x12.
  auto channel = [](unsigned long pixel, unsigned long mask) {
    while (mask && (mask & 1u) == 0) {
      mask >>= 1;
      pixel >>= 1;
    }
    return static_cast<uint32_t>(pixel & 0xFF);
  };
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // Packs each pixel as 0xRRGGBB in row-major order.
      pixels[static_cast<size_t>(y) * width + x] = channel(pixel & image->red_mask, image->red_mask) << 16 |
                                                   channel(pixel & image->green_mask, image->green_mask) << 8 |
                                                   channel(pixel & image->blue_mask, image->blue_mask);
    }
  }
  XDestroyImage(image);
  return pixels;
}

std::optional<uint32_t> XProbe::Pixel(unsigned long window, int x, int y) {
  XSync(display_, False);
  XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  auto channel = [&](unsigned long mask) {
    unsigned long value = pixel & mask;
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

bool XProbe::SavePng(unsigned long window, const std::string& path) {
  int width = 0, height = 0;
  const std::vector<uint32_t> pixels = Capture(window, width, height);
  if (pixels.empty()) return false;
  // Unpacks 0xRRGGBB into byte triples for stb, with a row stride of width * 3.
  std::vector<uint8_t> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
  }
  return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

void XProbe::PressKey(unsigned long window, unsigned long keysym) {
  // No window manager hands out focus here: the test gives it, as a click on the window would.
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  // A press then a release. XSync makes the server process both before returning.
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
}

void XProbe::SendDeleteWindow(unsigned long window) {
  // Builds the WM_PROTOCOLS / WM_DELETE_WINDOW client message a window manager would send to ask
  // the window to close.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, the event goes to the client that created the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

void XProbe::SetIconic(unsigned long window, bool iconic) {
  const Atom state = XInternAtom(display_, "WM_STATE", False);
  // WM_STATE holds two 32-bit values: the state and the icon window, here None.
  const long data[2] = {iconic ? IconicState : NormalState, None};
  XChangeProperty(display_, window, state, state, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(data), 2);
  XSync(display_, False);
}

void XProbe::Resize(unsigned long window, int width, int height) {
  XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // XSync makes the resize take effect before the caller goes on.
  XSync(display_, False);
}

}  // namespace vorn
