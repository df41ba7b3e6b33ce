// The real kavrin window's file dialog under the keys and events that come while it is open: Escape closes the
// dialog and only a second one closes Kavrin, and a hot reload under the open dialog leaves it answering.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/app/KavrinProgram.h"

namespace kavrin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FileDialogProgramTest : public KavrinProgramTest {
 protected:
  // The panel dims behind the modal dialog: its bottom-left corner tells whether the dialog is open.
  static bool DialogOpen(const Screen& s) { return s.At(4, s.height - 4) != kPanelBackground; }

  // Input 1's Browse button, hovered first so the click lands on it; then the dialog.
  void OpenInput1Dialog() {
    ASSERT_TRUE(WaitForScreen([](const Screen& s) { return !DialogOpen(s); }, "the panel without a dialog"));
    const int x = kPanelWidth - 8 - 3, y = RowCentre(2) - 7;
    x_.MoveMouse(window_, x, y);
    ASSERT_TRUE(WaitForScreen([&](const Screen& s) { return s.At(x, y) == kSliderGrab; }, "Browse under the pointer"));
    x_.Click(window_, x, y);
    ParkPointer();
    ASSERT_TRUE(WaitForScreen(DialogOpen, "the file dialog"));
  }

  // Types text into the dialog's file-name field (the dialog is centred, 600 by 400).
  void TypeIntoFileField(const std::string& text) {
    const Screen open = Capture();
    x_.Click(window_, open.width / 2 - 300 + 8 + 120, open.height / 2 + 200 - 8 - 19 - 4 - 10);
    x_.TypeText(window_, text);
    ParkPointer();
  }

  static std::string TestPlugin(const std::string& name) {
    return std::string(KAVRIN_TEST_PLUGIN_DIR) + "/lib" + name + ".so";
  }
};

// Escape with the dialog open closes the dialog (nothing chosen) and Kavrin keeps running; with no dialog it
// closes Kavrin as before. Escape while typing a name in the dialog does the same.
TEST_F(FileDialogProgramTest, EscapeClosesTheOpenDialogNotKavrin) {
  const std::string image = WriteImage("chosen.png", 8, 8, [](int, int) { return Rgb(200, 10, 10); });
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", ExamplePlugin("KavrinPixelate")}));
  ASSERT_TRUE(WaitForScreen([](const Screen& s) { return FindSliderGrab(s).has_value(); }, "the panel"));
  for (const bool typing : {false, true}) {
    SCOPED_TRACE(typing ? "while typing a name" : "right after opening");
    ASSERT_NO_FATAL_FAILURE(OpenInput1Dialog());
    if (typing) TypeIntoFileField(image);
    x_.PressKey(window_, XK_Escape);
    ASSERT_TRUE(WaitForScreen([](const Screen& s) { return !DialogOpen(s); }, "the dialog closed by Escape"));
    std::this_thread::sleep_for(1s);
    ASSERT_FALSE(program_->WaitForExit(0ms).has_value()) << "Escape in the dialog closed Kavrin";
  }
  QuitWithEscape();
  EXPECT_EQ(SettingsText().find("input1=" + image), std::string::npos) << SettingsText();
}

// A rebuild of the running plugin is taken while the dialog is open, and the dialog still answers the mouse
// (Cancel) and the keys (a name typed into it and Enter), and the panel comes back each time.
TEST_F(FileDialogProgramTest, TheDialogAnswersAfterAHotReloadUnderIt) {
  const std::string image = WriteImage("chosen.png", 8, 8, [](int, int) { return Rgb(200, 10, 10); });
  fs::create_directories(Folder() + "/plugins");
  const std::string plugin = Folder() + "/plugins/libRebuilt.so";
  fs::copy_file(TestPlugin("RebuiltA"), plugin);
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", plugin}));
  ASSERT_TRUE(WaitForScreen([](const Screen& s) { return FindSliderGrab(s).has_value(); }, "the panel"));
  const std::string reloaded = "Reloaded plugin " + plugin;
  const char* builds[] = {"RebuiltB", "RebuiltA"};
  for (size_t round = 0; round < 2; ++round) {
    const bool cancel = round == 0;
    SCOPED_TRACE(cancel ? "Cancel" : "a typed name");
    ASSERT_NO_FATAL_FAILURE(OpenInput1Dialog());
    fs::copy_file(TestPlugin(builds[round]), plugin + ".part");
    fs::rename(plugin + ".part", plugin);
    // Each build is loaded from a copy of its own (the log folds a repeated "Reloaded" line).
    ASSERT_TRUE(vorn::WaitUntil([&] { return MappedPluginCopies().size() == round + 2; }, 15s)) << program_->Output();
    ASSERT_TRUE(vorn::WaitUntil([&] { return program_->Output().find(reloaded) != std::string::npos; }, 5s));
    ASSERT_TRUE(WaitForScreen(DialogOpen, "the dialog still open after the reload"));
    if (cancel) {
      // Cancel is the last button of the dialog's bottom row.
      const Screen open = Capture();
      x_.Click(window_, open.width / 2 + 300 - 8 - 40, open.height / 2 + 200 - 8 - 10);
      ParkPointer();
    } else {
      TypeIntoFileField(image);
      x_.PressKey(window_, XK_Return);
    }
    ASSERT_TRUE(WaitForScreen([](const Screen& s) { return !DialogOpen(s); }, "the dialog closed"));
  }
  ASSERT_TRUE(vorn::WaitUntil([&] { return SettingsText().find("input1=" + image + "\n") != std::string::npos; }, 15s))
      << SettingsText();
  QuitWithEscape();
}

}  // namespace
}  // namespace kavrin::test
