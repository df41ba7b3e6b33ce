// The kavrin program fixture: private folders, start and stop, captures, widget lookup by colour, images.
#include "tests/app/KavrinProgram.h"

#include <X11/keysym.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace kavrin::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps only the last 4000 characters, so failure messages carrying program output stay short.
std::string Tail(const std::string& text) { return text.size() > 4000 ? text.substr(text.size() - 4000) : text; }

// Slider frame colours: FrameBg, FrameBgHovered, FrameBgActive, and the two grab colours.
bool IsSliderPixel(uint32_t colour) {
  // 0x33404A is the same 51, 64, 74 as the FrameBg value the theme sets; any other colour ends the
  // sideways walk in SliderFrame.
  return colour == 0x33404A || colour == 0x1F3347 || colour == 0x171F24 || colour == kSliderGrab || colour == 0x5E9CFF;
}

}  // namespace

// Compares only the three low bytes, one channel at a time, and ignores the top byte. With
// tolerance 2, 0x102030 and 0x122E30 differ by 0, -2 and 2, so they match.
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (difference > tolerance || difference < -tolerance) return false;
  }
  return true;
}

std::string Hex(uint32_t colour) {
  char text[16];
  // Gives six upper-case hex digits, such as #33404A; a non-zero top byte gives eight, which still
  // fits in the buffer.
  std::snprintf(text, sizeof(text), "#%06X", colour);
  return text;
}

void KavrinProgramTest::SetUp() {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (DISPLAY)";
  ASSERT_TRUE(x_.IsOpen());
  ASSERT_TRUE(x_.HasXTest());
  // The process id and the test name keep parallel runs and separate tests in separate folders;
  // remove_all clears anything left over from an earlier run.
  folder_ = ::testing::TempDir() + "kavrin-program-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(folder_);
  dataFolder_ = folder_ + "/data";
  for (const char* sub : {"/home", "/data", "/config", "/images"}) fs::create_directories(folder_ + sub);
}

void KavrinProgramTest::TearDown() {
  // A program still running at the end is killed. On failure the folder, the last capture and the
  // program's output are kept for inspection.
  if (program_ && !program_->WaitForExit(0ms)) program_->Kill();
  if (HasFailure()) {
    if (!last_.Empty()) vorn::WritePng(folder_ + "/last-capture.png", last_.pixels, last_.width, last_.height);
    std::cout << "Kept for the failure: " << folder_ << "\n";
    if (program_) std::cout << "Program output:\n" << Tail(program_->Output()) << Tail(program_->Errors()) << "\n";
  } else if (!folder_.empty()) {
    fs::remove_all(folder_);
  }
}

vorn::EnvironmentChanges KavrinProgramTest::Environment() const {
  vorn::EnvironmentChanges environment = {
      {"HOME", folder_ + "/home"}, {"XDG_DATA_HOME", dataFolder_}, {"XDG_CONFIG_HOME", folder_ + "/config"}};
  // Extra entries replace the base values of the same name.
  for (const auto& [name, value] : extraEnvironment_) environment[name] = value;
  return environment;
}

std::string KavrinProgramTest::ExamplePlugin(const std::string& name) {
  return std::string(KAVRIN_EXAMPLE_PLUGIN_DIR) + "/lib" + name + ".so";
}

void KavrinProgramTest::Start(const std::vector<std::string>& arguments) {
  // window_ is cleared first, so a failed start cannot leave a window from the last program
  // behind.
  window_ = 0;
  program_ = std::make_unique<vorn::ChildProcess>(KAVRIN_BINARY, arguments, Environment(), folder_ + "/home");
  ASSERT_TRUE(program_->Started());
  // Waits up to 90 seconds for a window titled Kavrin that belongs to this process.
  window_ = x_.FindWindow("Kavrin", 90s, program_->Pid());
  ASSERT_NE(window_, 0u) << "no window; the program said:\n" << Tail(program_->Output()) << Tail(program_->Errors());
  x_.Raise(window_);
  ParkPointer();
}

void KavrinProgramTest::ExpectExitZero(const char* how) {
  const std::optional<int> code = program_->WaitForExit(60s);
  // The ASSERT returns before *code is read when the program is still running.
  ASSERT_TRUE(code.has_value()) << "still running a minute after " << how;
  // gtest builds the failure message only when the expectation fails, so TerminatingSignal is
  // dereferenced only when it has a value.
  EXPECT_FALSE(program_->TerminatingSignal().has_value()) << "ended by signal " << *program_->TerminatingSignal();
  EXPECT_EQ(*code, 0) << how << "; the program said:\n" << Tail(program_->Output()) << Tail(program_->Errors());
}

void KavrinProgramTest::QuitWithEscape() {
  x_.PressKey(window_, XK_Escape);
  ExpectExitZero("Escape");
}

void KavrinProgramTest::QuitWithCloseButton() {
  x_.SendDeleteWindow(window_);
  ExpectExitZero("the close request");
}

Screen KavrinProgramTest::Capture() {
  Screen screen;
  x_.Raise(window_);
  screen.pixels = x_.Capture(window_, screen.width, screen.height);
  // last_ keeps the most recent non-empty capture for the failure image.
  if (!screen.Empty()) last_ = screen;
  return screen;
}

bool KavrinProgramTest::WaitForScreen(const std::function<bool(const Screen&)>& condition, const std::string& what,
                                      std::chrono::milliseconds limit) {
  // Captures again on every poll until the condition holds or the limit passes; an empty capture
  // never satisfies it.
  const bool held = vorn::WaitUntil(
      [&] {
        const Screen screen = Capture();
        return !screen.Empty() && condition(screen);
      },
      limit);
  if (!held) {
    const std::string path = folder_ + "/failed-" + std::to_string(getpid()) + ".png";
    if (!last_.Empty()) vorn::WritePng(path, last_.pixels, last_.width, last_.height);
    ADD_FAILURE() << "the window never showed " << what << " (last capture: " << path << ")";
  }
  return held;
}

std::map<std::string, bool> KavrinProgramTest::MappedPluginCopies() const {
  std::map<std::string, bool> copies;
  if (!program_) return copies;
  // A line counts only if it holds a path under the system temp directory in kavrin-<pid>/.
  const std::string folder = (fs::temp_directory_path() / ("kavrin-" + std::to_string(program_->Pid()))).string() + "/";
  const std::string gone = " (deleted)";
  std::ifstream maps("/proc/" + std::to_string(program_->Pid()) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t at = line.find(folder);
    if (at == std::string::npos) continue;
    std::string path = line.substr(at);
    // The kernel adds " (deleted)" to a mapped file whose name was removed. For example,
    // ".../libx.so (deleted)" is stored as ".../libx.so" with true.
    const bool deleted = path.size() > gone.size() && path.compare(path.size() - gone.size(), gone.size(), gone) == 0;
    if (deleted) path.resize(path.size() - gone.size());
    copies[path] = deleted;
  }
  return copies;
}

void KavrinProgramTest::SaveScreenshot(const std::string& name) {
  const char* folder = std::getenv("KAVRIN_SCREENSHOT_DIR");
  const Screen screen = Capture();
  // KAVRIN_SCREENSHOT_DIR, when set, takes the place of the test folder.
  if (!screen.Empty())
    vorn::WritePng(std::string(folder ? folder : folder_.c_str()) + "/" + name + ".png", screen.pixels, screen.width,
                   screen.height);
}

void KavrinProgramTest::ParkPointer() {
  // Moves the pointer 40 pixels right of the panel, so nothing in the panel looks hovered, then
  // waits 150 ms for the program to see the move.
  x_.MoveMouse(window_, kPanelWidth + 40, 40);
  std::this_thread::sleep_for(150ms);
}

std::optional<Box> KavrinProgramTest::FindSliderGrab(const Screen& screen) {
  std::optional<Box> box;
  for (int y = 0; y < screen.height; ++y) {
    bool row = false;
    // Only the panel's columns are searched. top is set once, at the first matching pixel, while
    // bottom follows each row that still has the colour.
    for (int x = 0; x < kPanelWidth && x < screen.width; ++x) {
      if (screen.At(x, y) != kSliderGrab) continue;
      row = true;
      if (!box) box = Box{x, y, x, y};
      box->left = std::min(box->left, x);
      box->right = std::max(box->right, x);
      box->bottom = y;
    }
    // The first grab only: it ends at the first row without its colour.
    if (box && !row) break;
  }
  return box;
}

// Grows the grab's box sideways over neighbouring slider colours; top and bottom stay the grab's.
Box KavrinProgramTest::SliderFrame(const Screen& screen, const Box& grab) {
  Box frame = grab;
  // The grab's top row: the value's text starts a pixel lower.
  const int y = grab.top;
  while (frame.left > 0 && IsSliderPixel(screen.At(frame.left - 1, y))) --frame.left;
  while (frame.right + 1 < kPanelWidth && IsSliderPixel(screen.At(frame.right + 1, y))) ++frame.right;
  return frame;
}

std::optional<Box> KavrinProgramTest::FindColourBox(const Screen& screen, uint32_t colour) {
  std::optional<Box> box;
  for (int y = 0; y < screen.height; ++y)
    for (int x = kPanelWidth; x < screen.width; ++x) {
      if (screen.At(x, y) != colour) continue;
      if (!box) box = Box{x, y, x, y};
      box->left = std::min(box->left, x);
      box->right = std::max(box->right, x);
      box->top = std::min(box->top, y);
      box->bottom = std::max(box->bottom, y);
    }
  return box;
}

std::string KavrinProgramTest::WriteImage(const std::string& name, int width, int height,
                                          const std::function<uint32_t(int, int)>& colourAt) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t colour = colourAt(x, y);
      uint8_t* pixel = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      // 0xRRGGBB is split into R, G, B bytes, and alpha is always 255.
      pixel[0] = static_cast<uint8_t>(colour >> 16);
      pixel[1] = static_cast<uint8_t>(colour >> 8);
      pixel[2] = static_cast<uint8_t>(colour);
      pixel[3] = 255;
    }
  const std::string path = folder_ + "/images/" + name;
  EXPECT_TRUE(vorn::WritePngRgba(path, rgba.data(), width, height)) << path;
  return path;
}

std::string KavrinProgramTest::SettingsText() const { return ReadFile(SettingsPath()); }

void KavrinProgramTest::WriteSettings(const std::string& text) const {
  // The folder is created first, so settings can be written before the program has ever run.
  fs::create_directories(SettingsFolder());
  std::ofstream(SettingsPath(), std::ios::binary) << text;
}

std::string KavrinProgramTest::LogText() const { return ReadFile(SettingsFolder() + "/log.html"); }

FileWriteCounter::FileWriteCounter(const std::string& folder, const std::string& name)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(name) {
  // The kernel merges identical events waiting to be read: watching the temporary file's MOVED_FROM too puts one
  // between every two renames onto the name, so none is merged away.
  if (fd_ >= 0) watch_ = inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO);
}

FileWriteCounter::~FileWriteCounter() {
  if (fd_ >= 0) close(fd_);
}

// Drains every waiting event with non-blocking reads. count_ keeps its value between calls, so the
// result is the total since construction.
int FileWriteCounter::Count() {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t length = read(fd_, buffer, sizeof(buffer));
    if (length <= 0) break;
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // A save renames its temporary file onto the name (its close then reports the new name too, so closes
      // are not counted).
      if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && name_ == event->name) ++count_;
      // Each record is the fixed header followed by len bytes of name, so the next record starts
      // after both.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return count_;
}

}  // namespace kavrin::test
