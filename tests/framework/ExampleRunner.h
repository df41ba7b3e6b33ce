// The real vorn_example as a child process, and a connection of the test's own to the X server to find
// its window, read its pixels back and send it what a user or a window manager would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace vorn {

class ExampleRunner {
 public:
  // Starts the program with the arguments; its standard output and error go to files of their own.
  explicit ExampleRunner(const std::vector<std::string>& arguments);
  // Kills the program if it still runs.
  ~ExampleRunner();
  ExampleRunner(const ExampleRunner&) = delete;
  ExampleRunner& operator=(const ExampleRunner&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The exit code once the program has ended within the time; nothing if it still runs (or was killed).
  std::optional<int> WaitForExit(std::chrono::milliseconds limit);
  // User plus system CPU time so far, in clock ticks (/proc/<pid>/stat).
  std::optional<uint64_t> CpuTicks() const;
  std::string Output() const;
  std::string Errors() const;

 private:
  pid_t pid_ = -1;
  std::string outputPath_;
  std::string errorPath_;
  std::optional<int> exitCode_;
};

// Pixels are 0xRRGGBB.
class XProbe {
 public:
  XProbe();
  ~XProbe();
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  bool IsOpen() const { return display_ != nullptr; }
  // A top-level window with this exact name, waiting for it up to the limit; 0 when none appeared.
  unsigned long FindWindow(const std::string& title, std::chrono::milliseconds limit);
  // The window's contents as the server has them, rows top to bottom; empty when it cannot be read.
  std::vector<uint32_t> Capture(unsigned long window, int& width, int& height);
  std::optional<uint32_t> Pixel(unsigned long window, int x, int y);
  bool SavePng(unsigned long window, const std::string& path);
  // Focuses the window, then presses and releases the key as real input (XTest).
  void PressKey(unsigned long window, unsigned long keysym);
  // What a window manager sends for the close button.
  void SendDeleteWindow(unsigned long window);
  // What a window manager sets when it minimises (true) or restores (false) a window.
  void SetIconic(unsigned long window, bool iconic);
  void Resize(unsigned long window, int width, int height);
  bool HasXTest() const;

 private:
  ::_XDisplay* display_ = nullptr;
};

// Polls the condition until it holds or the limit passes; true when it held.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    struct timespec pause {
      0, 20'000'000
    };
    nanosleep(&pause, nullptr);
  }
}

}  // namespace vorn
