// The built kavrin program driven as a user drives it: a private home and data folders, its window found on
// the tests' X server, real mouse and key input (XTest), and its pixels read back from the server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/XProbe.h"

namespace kavrin::test {

// The window's pixels at one moment, 0xRRGGBB, rows top to bottom.
struct Screen {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool Empty() const { return pixels.empty(); }
};

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
  int CentreX() const { return (left + right) / 2; }
  int CentreY() const { return (top + bottom) / 2; }
};

inline uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}
// Every channel within the tolerance.
bool Near(uint32_t a, uint32_t b, int tolerance);
std::string Hex(uint32_t colour);

// The panel's colours (the theme's, as 8-bit values).
constexpr uint32_t kPanelBackground = 0x1C262B;  // WindowBg (0.11, 0.15, 0.17)
constexpr uint32_t kSliderGrab = 0x478FFF;       // SliderGrab and ButtonHovered (0.28, 0.56, 1.00)
constexpr int kPanelWidth = 360;

// The panel's rows with Dear ImGui's default font (13 px) and style: window padding 8, frame height 19,
// item spacing 4. Row 0 is the "Inputs" header.
inline int RowCentre(int row) { return 8 + row * 23 + 9; }

class KavrinProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts kavrin in the private folders and waits for its window. Use with ASSERT_NO_FATAL_FAILURE.
  void Start(const std::vector<std::string>& arguments);
  // Escape or the close button, then the exit code 0 within the limit.
  void QuitWithEscape();
  void QuitWithCloseButton();

  // Captures the window until the condition holds on a capture; false (after saving that capture as a PNG in
  // the test's folder and adding a failure naming `what`) when it never did within the limit.
  bool WaitForScreen(const std::function<bool(const Screen&)>& condition, const std::string& what,
                     std::chrono::milliseconds limit = std::chrono::seconds(60));
  Screen Capture();
  // Saves a capture as <name>.png in the test's folder (or in KAVRIN_SCREENSHOT_DIR when that is set).
  void SaveScreenshot(const std::string& name);
  // The pointer over the plugin image, where it hovers nothing of the panel.
  void ParkPointer();

  // The first slider grab in the panel (looked for in the panel's columns), if one is shown.
  static std::optional<Box> FindSliderGrab(const Screen& screen);
  // The slider frame around a grab: its row's pixels left and right of the grab that are not the panel's.
  static Box SliderFrame(const Screen& screen, const Box& grab);
  // The bounding box of the pixels of exactly this colour right of the panel.
  static std::optional<Box> FindColourBox(const Screen& screen, uint32_t colour);

  // Writes an RGBA image as a PNG into the test's images folder; its path.
  std::string WriteImage(const std::string& name, int width, int height,
                         const std::function<uint32_t(int x, int y)>& colourAt);
  // The private plugin copies the running program has mapped (from $TMPDIR/kavrin-<pid>/), each with whether
  // the system marks it gone from the disk. Every load of a build makes one, so it also counts reloads.
  std::map<std::string, bool> MappedPluginCopies() const;
  // Text of the settings file (empty when missing) and of the program's log.
  std::string SettingsText() const;
  void WriteSettings(const std::string& text) const;
  std::string LogText() const;
  std::string SettingsPath() const { return dataFolder_ + "/vavaro/Kavrin/UserSettings.txt"; }
  std::string SettingsFolder() const { return dataFolder_ + "/vavaro/Kavrin"; }
  const std::string& Folder() const { return folder_; }
  vorn::EnvironmentChanges Environment() const;
  // Added to the program's environment by Start.
  vorn::EnvironmentChanges extraEnvironment_;

  static std::string ExamplePlugin(const std::string& name);

  vorn::XProbe x_;
  std::unique_ptr<vorn::ChildProcess> program_;
  unsigned long window_ = 0;

 private:
  void ExpectExitZero(const char* how);

  std::string folder_;
  std::string dataFolder_;
  Screen last_;
};

// Counts complete rewrites of one file in a folder: every save (written beside it, then renamed) ends with a
// rename onto the name.
class FileWriteCounter {
 public:
  FileWriteCounter(const std::string& folder, const std::string& name);
  ~FileWriteCounter();
  FileWriteCounter(const FileWriteCounter&) = delete;
  FileWriteCounter& operator=(const FileWriteCounter&) = delete;
  bool Watching() const { return watch_ >= 0; }
  // Reads the events queued so far; the number of rewrites since construction.
  int Count();

 private:
  int fd_ = -1;
  int watch_ = -1;
  std::string name_;
  int count_ = 0;
};

}  // namespace kavrin::test
