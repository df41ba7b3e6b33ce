// The real kavrin window with plugins that cannot run, plugins that claim too much, stored values that are no
// numbers or of the wrong kind, relative paths on the command line, and a FIFO picked in the file dialog.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "tests/app/KavrinProgram.h"

namespace kavrin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string TestPlugin(const std::string& name) { return std::string(KAVRIN_TEST_PLUGIN_DIR) + "/lib" + name + ".so"; }

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The failure text's red (the panel's failure colour 1, 0.3, 0.3) anywhere in the rows.
bool RedTextIn(const Screen& s, int left, int top, int right, int bottom) {
  for (int y = std::max(top, 0); y < bottom && y < s.height; ++y)
    for (int x = std::max(left, 0); x < right && x < s.width; ++x) {
      const uint32_t c = s.At(x, y);
      if ((c >> 16) > 200 && ((c >> 8) & 0xFF) < 110 && (c & 0xFF) < 110) return true;
    }
  return false;
}

class PluginFilesProgramTest : public KavrinProgramTest {
 protected:
  // Start with extra environment and another working folder.
  void StartIn(const std::vector<std::string>& arguments, const std::string& folder,
               const vorn::EnvironmentChanges& extra) {
    vorn::EnvironmentChanges environment = Environment();
    environment.insert(extra.begin(), extra.end());
    window_ = 0;
    program_ = std::make_unique<vorn::ChildProcess>(KAVRIN_BINARY, arguments, environment, folder);
    ASSERT_TRUE(program_->Started());
    window_ = x_.FindWindow("Kavrin", 90s, program_->Pid());
    ASSERT_NE(window_, 0u) << program_->Output() << program_->Errors();
    x_.Raise(window_);
    ParkPointer();
  }
  static std::string Recorded(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
};

// A plugin that cannot run says why in red under the plugin row, once in the log; the program keeps answering.
TEST_F(PluginFilesProgramTest, APluginThatCannotRunSaysWhyInRedUnderThePluginRow) {
  const std::string fifo = Folder() + "/libPipe.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string plugin;
    std::string line;
  } cases[] = {
      {fifo, "Failed loading ffgl plugin from '" + fifo + "', error: it is not a regular file (a FIFO)"},
      {"/dev/zero", "Failed loading ffgl plugin from '/dev/zero', error: it is not a regular file (a character device)"},
      {TestPlugin("NoInstance"),
       "The plugin '" + TestPlugin("NoInstance") + "' gave no instance (Instantiate failed); it cannot run."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", c.plugin}));
    ASSERT_TRUE(WaitForScreen(
        [](const Screen& s) { return RedTextIn(s, 0, RowCentre(2) - 9, kPanelWidth, RowCentre(4)); },
        "the reason in red under the plugin row"));
    // Frames go on; the reason is not said again.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Count(program_->Output(), c.line), 1u) << program_->Output();
    EXPECT_NE(LogText().find(c.line), std::string::npos);
    QuitWithEscape();
    EXPECT_EQ(SettingsText().find("loadedPlugin=" + c.plugin), std::string::npos) << SettingsText();
  }
}

// Four billion elements, parameters and extensions: the panel shows the first ones and the log says so once.
TEST_F(PluginFilesProgramTest, APluginClaimingHugeCountsRunsWithASmallLog) {
  const std::string plugin = TestPlugin("HugeCounts");
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", plugin}));
  // The panel draws its parameters every frame, the option's elements and the extensions among them.
  ASSERT_TRUE(WaitForScreen([](const Screen& s) { return FindSliderGrab(s).has_value(); }, "a parameter slider"));
  std::this_thread::sleep_for(2s);
  const std::string output = program_->Output();
  for (const char* notice :
       {"claims 4000000000 parameters (code 4, GetParameterCount); Kavrin uses the first 1024.",
        "claims 4000000000 elements for parameter 1 (code 31, GetElementCount); Kavrin uses the first 1024.",
        "claims 4000000000 file extensions for parameter 2 (code 43, GetFileExtensionCount); Kavrin uses the first "
        "64.",
        "gave a string that does not end within 1024 bytes (code 5, GetParameterName, parameter 4)"})
    EXPECT_EQ(Count(output, "The plugin '" + plugin + "' " + std::string(notice)), 1u) << notice;
  // The description's 2112 lines and the engine's start.
  EXPECT_LT(std::count(output.begin(), output.end(), '\n'), 3000);
  ASSERT_FALSE(program_->WaitForExit(0ms).has_value());
  QuitWithEscape();
  EXPECT_NE(SettingsText().find("loadedPlugin=" + plugin + "\n"), std::string::npos);
}

// Relative paths are stored absolute, so a start from another folder finds them; stored numbers that are no
// finite numbers reach the plugin as 0, and values of the other kind not at all (said once each).
TEST_F(PluginFilesProgramTest, StoredValuesStayFiniteOfTheirKindAndRelativePathsAbsolute) {
  fs::create_directories(Folder() + "/home/plugins");
  const std::string plugin = Folder() + "/home/plugins/libAllParameterTypes.so";
  fs::copy_file(TestPlugin("AllParameterTypes"), plugin);
  const std::string image = WriteImage("one.png", 8, 8, [](int, int) { return Rgb(10, 20, 30); });
  WriteSettings(
      "KALL::Red(F)=1.000\nKALL::Green(F)=nan\nKALL::Blue(F)=-inf\nKALL::Alpha(F)=infinity\nKALL::Size(F)=1e39\n"
      "KALL::Caption(F)=3.000\nKALL::Mode(T)=Half\n");
  const std::string calls = Folder() + "/calls.txt";
  ASSERT_NO_FATAL_FAILURE(StartIn({"-SelectPlugin", "plugins/libAllParameterTypes.so", "-SelectInput1",
                                   "../images/one.png"},
                                  Folder() + "/home", {{"KAVRIN_PLUGIN_CALL_LOG", calls}}));
  ASSERT_TRUE(vorn::WaitUntil([&] { return Recorded(calls).find("AllTypes 17 ") != std::string::npos; }, 60s))
      << "the plugin never rendered";
  QuitWithEscape();

  const std::string output = program_->Output();
  EXPECT_EQ(Count(output, "The plugin given as 'plugins/libAllParameterTypes.so', taken as '" + plugin + "'."), 1u)
      << output;
  EXPECT_EQ(Count(output, "Input 1 given as '../images/one.png', taken as '" + image + "'."), 1u) << output;
  EXPECT_EQ(Count(output, "The stored value of 'KALL::Caption' is a number but the parameter takes a text; it is "
                          "ignored."),
            1u);
  EXPECT_EQ(Count(output, "The stored value of 'KALL::Mode' is a text but the parameter takes a number; it is "
                          "ignored."),
            1u);
  const std::string settings = SettingsText();
  EXPECT_NE(settings.find("loadedPlugin=" + plugin + "\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("input1=" + image + "\n"), std::string::npos) << settings;

  // Every value the plugin was handed: by parameter index, the number's bits (text parameters by their text).
  std::map<int, std::vector<uint32_t>> numbers;
  std::ifstream in(calls);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("AllTypes 8 ", 0) != 0) continue;
    const size_t index = line.find(" index="), bits = line.find(" bits=");
    ASSERT_NE(index, std::string::npos) << line;
    ASSERT_NE(bits, std::string::npos) << line;
    const int parameter = std::stoi(line.substr(index + 7));
    if (parameter == 16 || parameter == 17) {
      ADD_FAILURE() << "a text parameter was set: " << line;
      continue;
    }
    numbers[parameter].push_back(static_cast<uint32_t>(std::stoul(line.substr(bits + 6))));
  }
  for (const auto& [parameter, values] : numbers)
    for (uint32_t value : values) EXPECT_TRUE(std::isfinite(std::bit_cast<float>(value))) << parameter;
  const std::map<int, std::vector<uint32_t>> expected = {{2, {std::bit_cast<uint32_t>(1.0f)}},
                                                         {3, {0u}},
                                                         {4, {0u}},
                                                         {5, {0u}},
                                                         {14, {0u}}};
  EXPECT_EQ(numbers, expected);

  // From another folder, with no options: the stored absolute paths still lead to the plugin and the image.
  fs::remove(calls);
  ASSERT_NO_FATAL_FAILURE(StartIn({}, Folder(), {{"KAVRIN_PLUGIN_CALL_LOG", calls}}));
  ASSERT_TRUE(vorn::WaitUntil([&] { return Recorded(calls).find("AllTypes 17 ") != std::string::npos; }, 60s))
      << "the stored plugin never rendered";
  QuitWithEscape();
  EXPECT_EQ(Count(program_->Output(), "Failed"), 0u) << program_->Output();
  EXPECT_EQ(Count(program_->Output(), "given as"), 0u) << program_->Output();
}

// A FIFO picked in the file dialog is refused there, unopened: the dialog stays, says why in red, and the
// program keeps answering.
TEST_F(PluginFilesProgramTest, TheFileDialogRefusesAFifo) {
  const std::string fifo = Folder() + "/images/pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", ExamplePlugin("KavrinPixelate")}));
  ASSERT_TRUE(WaitForScreen([](const Screen& s) { return FindSliderGrab(s).has_value(); }, "the panel"));
  // Input 1's Browse button, hovered first so the click lands on it.
  const int x = kPanelWidth - 8 - 3, y = RowCentre(2) - 7;
  x_.MoveMouse(window_, x, y);
  ASSERT_TRUE(WaitForScreen([&](const Screen& s) { return s.At(x, y) == kSliderGrab; }, "Browse under the pointer"));
  x_.Click(window_, x, y);
  ParkPointer();
  ASSERT_TRUE(
      WaitForScreen([](const Screen& s) { return s.At(4, s.height - 4) != kPanelBackground; }, "the file dialog"));
  const Screen open = Capture();
  const int fieldX = open.width / 2 - 300 + 8 + 120, fieldY = open.height / 2 + 200 - 8 - 19 - 4 - 10;
  x_.Click(window_, fieldX, fieldY);
  x_.TypeText(window_, fifo);
  x_.PressKey(window_, XK_Return);
  ParkPointer();
  const std::string line = "FileBrowserDialog: '" + fifo + "' is not a regular file (a FIFO); it cannot be chosen.";
  ASSERT_TRUE(vorn::WaitUntil([&] { return program_->Output().find(line) != std::string::npos; }, 30s))
      << program_->Output();
  ASSERT_TRUE(WaitForScreen(
      [&](const Screen& s) {
        return RedTextIn(s, s.width / 2 - 300, s.height / 2 - 200, s.width / 2 + 300, s.height / 2 + 200);
      },
      "the refusal in red in the dialog"));
  // Still open: the panel stays dimmed behind it.
  const Screen refused = Capture();
  EXPECT_NE(refused.At(4, refused.height - 4), kPanelBackground);
  // Escape closes the dialog first, then Kavrin.
  x_.PressKey(window_, XK_Escape);
  ASSERT_TRUE(WaitForScreen([](const Screen& s) { return s.At(4, s.height - 4) == kPanelBackground; },
                            "the dialog closed by Escape"));
  QuitWithEscape();
  EXPECT_EQ(SettingsText().find("input1=" + fifo), std::string::npos) << SettingsText();
}

}  // namespace
}  // namespace kavrin::test
