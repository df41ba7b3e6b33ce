// The real kavrin program as a user meets it: the gradient beside the panel, a dragged and a reset slider
// with the settings file they leave, the file dialog choosing an image for the pixelate plugin, plugin
// switches by typed path (and refused files that leave the plugin running), a restart that finds everything
// as it was left, the Timing plots at a height one can read, Escape and the close button, and a start without
// a display.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/app/KavrinProgram.h"

namespace kavrin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The gradient's linear pattern standing still: the first colour (1, 0.5, 0) at the left edge of the plugin
// image runs into the second, hue 0.6 at full saturation and brightness, (0, 0.4, 1), at the right edge.
uint32_t GradientAt(double u) {
  auto channel = [u](double first, double second) {
    return static_cast<int>(std::lround((first * (1.0 - u) + second * u) * 255.0));
  };
  return Rgb(channel(1.0, 0.0), channel(0.5, 0.4), channel(0.0, 1.0));
}

std::string SettingLine(const std::string& text, const std::string& key) {
  const size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  const size_t end = text.find('\n', at + 1);
  return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

TEST_F(KavrinProgramTest, GradientShowsBesideThePanel) {
  // Speed 0 holds the gradient still, so its colours are known at every point.
  WriteSettings("KGRD::Speed(F)=0.000\n");
  const std::string gradient = ExamplePlugin("KavrinGradient");
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", gradient}));
  const double points[] = {0.1, 0.5, 0.9};
  ASSERT_TRUE(WaitForScreen(
      [&](const Screen& s) {
        const int pluginWidth = s.width - kPanelWidth;
        for (double u : points) {
          const int x = kPanelWidth + static_cast<int>(u * pluginWidth);
          const double centre = (x - kPanelWidth + 0.5) / pluginWidth;
          if (!Near(s.At(x, s.height / 2), GradientAt(centre), 2)) return false;
        }
        return s.At(4, s.height - 4) == kPanelBackground && s.At(kPanelWidth - 2, s.height - 4) == kPanelBackground;
      },
      "the gradient beside the panel"));
  // The whole height of a column is the same colour: the plugin image fills the area beside the panel.
  const Screen screen = Capture();
  const int x = kPanelWidth + (screen.width - kPanelWidth) / 3;
  EXPECT_EQ(screen.At(x, 0), screen.At(x, screen.height - 1));
  EXPECT_EQ(screen.At(kPanelWidth, 0), screen.At(kPanelWidth, screen.height / 2));
  SaveScreenshot("gradient");
  QuitWithEscape();
  EXPECT_EQ(SettingLine("\n" + SettingsText(), "loadedPlugin"), "loadedPlugin=" + gradient);
}

// Crossfade of two patterned images whose middles are pure red and pure blue: the colour in the middle of the
// output tells the Mix value.
class CrossfadeProgramTest : public KavrinProgramTest {
 protected:
  void SetUp() override {
    KavrinProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto middle = [](int x, int y) { return x >= 112 && x < 144 && y >= 112 && y < 144; };
    warm_ = WriteImage("warm.png", 256, 256, [&](int x, int y) {
      return middle(x, y) ? Rgb(255, 0, 0) : ((x + y) / 32) % 2 ? Rgb(250, 170, 40) : Rgb(200, 60, 30);
    });
    cool_ = WriteImage("cool.png", 256, 256, [&](int x, int y) {
      const int dx = x - 128, dy = y - 128;
      return middle(x, y) ? Rgb(0, 0, 255) : (dx * dx + dy * dy) / 600 % 2 ? Rgb(30, 90, 220) : Rgb(40, 200, 210);
    });
  }
  // The middle of the area beside the panel: inside the letterboxed square whatever the window's size.
  static uint32_t Output(const Screen& s) { return s.At(kPanelWidth + (s.width - kPanelWidth) / 2, s.height / 2); }
  bool WaitForMix(double mix, const std::string& what) {
    const uint32_t expected =
        Rgb(static_cast<int>(std::lround(255 * (1 - mix))), 0, static_cast<int>(std::lround(255 * mix)));
    return WaitForScreen([&](const Screen& s) { return Near(Output(s), expected, 1); }, what);
  }
  std::optional<Box> WaitForGrab() {
    std::optional<Box> grab;
    WaitForScreen(
        [&](const Screen& s) {
          grab = FindSliderGrab(s);
          return grab.has_value();
        },
        "the Mix slider");
    return grab;
  }

  std::string warm_, cool_;
};

TEST_F(CrossfadeProgramTest, DraggedSliderIsSavedAFewTimesAndEverythingIsBackAfterARestart) {
  const std::string crossfade = ExamplePlugin("KavrinCrossfade");
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", crossfade, "-SelectInput1", warm_, "-SelectInput2", cool_}));
  ASSERT_TRUE(WaitForMix(0.5, "the default mix of red and blue"));
  SaveScreenshot("crossfade");
  std::optional<Box> grab = WaitForGrab();
  ASSERT_TRUE(grab);
  const Screen before = Capture();
  const Box frame = SliderFrame(before, *grab);
  ASSERT_GT(frame.right - frame.left, 100) << "slider frame " << frame.left << ".." << frame.right;
  const int expandedGrabY = grab->CentreY();

  // 100 moves over two and a half seconds, ending past the slider's right end: Mix 1, the blue image.
  FileWriteCounter writes(SettingsFolder(), "UserSettings.txt");
  ASSERT_TRUE(writes.Watching());
  // The button is let go only once the end shows: a release handled in the same frame as the last moves
  // would end the drag where the previous frame left it.
  x_.MoveMouse(window_, grab->CentreX(), grab->CentreY());
  std::this_thread::sleep_for(150ms);
  const auto pressed = std::chrono::steady_clock::now();
  x_.MouseButton(1, true);
  for (int step = 1; step <= 100; ++step) {
    x_.MoveMouse(window_, grab->CentreX() + (frame.right + 40 - grab->CentreX()) * step / 100, grab->CentreY());
    std::this_thread::sleep_for(25ms);
  }
  const bool blue = WaitForMix(1.0, "the blue image at the end of the drag");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
  x_.MouseButton(1, false);
  ParkPointer();
  ASSERT_TRUE(blue);
  // While the value moves the file is saved at once and then at most every 250 ms, not once per frame.
  const int written = writes.Count();
  std::cout << "Settings file writes during a drag of " << seconds << " s: " << written << "\n";
  EXPECT_GE(written, 1);
  EXPECT_LE(written, static_cast<int>(std::ceil(seconds / 0.25)) + 1);

  // Collapse "Plugin Info": the parameters move up by its five rows.
  x_.Click(window_, 100, RowCentre(4));
  ParkPointer();
  int collapsedGrabY = 0;
  ASSERT_TRUE(WaitForScreen(
      [&](const Screen& s) {
        const std::optional<Box> moved = FindSliderGrab(s);
        collapsedGrabY = moved ? moved->CentreY() : 0;
        return moved && moved->CentreY() == expandedGrabY - 5 * 23;
      },
      "the slider moved up under a collapsed Plugin Info"));
  QuitWithEscape();
  const std::string saved = SettingsText();
  EXPECT_NE(saved.find("\nKXFD::Mix(F)=1.000\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nPlugin Info(OS)=false\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\ninput1=" + warm_ + "\n"), std::string::npos) << saved;

  // A start without arguments finds the plugin, both images, the value and the collapsed section.
  ASSERT_NO_FATAL_FAILURE(Start({}));
  ASSERT_TRUE(WaitForMix(1.0, "the stored mix after the restart"));
  grab = WaitForGrab();
  ASSERT_TRUE(grab);
  EXPECT_EQ(grab->CentreY(), collapsedGrabY);

  // A right click puts the plugin's default back, on screen and in the file.
  x_.Click(window_, grab->CentreX(), grab->CentreY(), 3);
  ParkPointer();
  ASSERT_TRUE(WaitForMix(0.5, "the default mix after a right click"));
  QuitWithCloseButton();
  EXPECT_NE(SettingsText().find("\nKXFD::Mix(F)=0.500\n"), std::string::npos) << SettingsText();
}

// The Timing section's plots in a capture: boxes of the plot frame's colour, or the plot line's grey blended
// into it, at least `minimumHeight` tall in the panel's columns (shorter rows are text fields and sliders).
std::vector<Box> FindPlots(const Screen& s, int minimumHeight) {
  constexpr uint32_t kFrame = 0x33404A, kLine = 0x9C9C9C;  // FrameBg, PlotLines
  auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  auto plotPixel = [&](uint32_t c) {
    const double t =
        static_cast<double>(channel(c, 16) - channel(kFrame, 16)) / (channel(kLine, 16) - channel(kFrame, 16));
    if (t < -0.02 || t > 1.02) return false;
    for (int shift : {8, 0})
      if (std::abs(channel(c, shift) -
                   (channel(kFrame, shift) + t * (channel(kLine, shift) - channel(kFrame, shift)))) > 3)
        return false;
    return true;
  };
  std::vector<Box> plots;
  for (int x = 16; x < kPanelWidth - 16 && x < s.width; x += 8) {
    for (int y = 0; y < s.height;) {
      if (!plotPixel(s.At(x, y))) {
        ++y;
        continue;
      }
      const int top = y;
      while (y < s.height && plotPixel(s.At(x, y))) ++y;
      if (y - top < minimumHeight) continue;
      const Box run{x, top, x, y - 1};
      auto same = std::find_if(plots.begin(), plots.end(),
                               [&](const Box& b) { return run.top <= b.bottom && b.top <= run.bottom; });
      if (same == plots.end()) {
        plots.push_back(run);
      } else {
        same->left = std::min(same->left, run.left);
        same->right = std::max(same->right, run.right);
        same->top = std::min(same->top, run.top);
        same->bottom = std::max(same->bottom, run.bottom);
      }
    }
  }
  std::sort(plots.begin(), plots.end(), [](const Box& a, const Box& b) { return a.top < b.top; });
  return plots;
}

TEST_F(CrossfadeProgramTest, TimingPlotsAreTallEnoughToRead) {
  ASSERT_NO_FATAL_FAILURE(
      Start({"-SelectPlugin", ExamplePlugin("KavrinCrossfade"), "-SelectInput1", warm_, "-SelectInput2", cool_}));
  ParkPointer();
  // CPU and GPU, each the width of the panel's content and tall enough that a spike stands out from the
  // frames around it.
  std::vector<Box> plots;
  const bool shown = WaitForScreen(
      [&](const Screen& s) {
        plots = FindPlots(s, 20);
        return plots.size() == 2;
      },
      "the CPU and GPU plots");
  SaveScreenshot("timing");
  ASSERT_TRUE(shown);
  for (const Box& plot : plots) {
    EXPECT_GE(plot.bottom - plot.top + 1, 60) << "plot at y " << plot.top;
    EXPECT_LE(plot.left, 24);
    EXPECT_GE(plot.right, kPanelWidth - 24);
  }
  EXPECT_GT(plots[1].top, plots[0].bottom);
  QuitWithEscape();
}

// Pixelate of an image whose red and green count the column and the row: every 16-texel cell shows the
// colour of its centre texel. Cells are counted from OpenGL's origin at the bottom left, where the host puts
// the image's bottom row, so the centre of the top-left cell on screen is the image's row 7, not 8.
class PixelateProgramTest : public KavrinProgramTest {
 protected:
  void SetUp() override {
    KavrinProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    grey_ = WriteImage("grey.png", 64, 64, [](int, int) { return Rgb(96, 96, 96); });
    ramps_ = WriteImage("ramps.png", 64, 64, [](int x, int y) { return Rgb(4 * x + 2, 4 * y + 2, 128); });
  }
  // The image's square on screen, from the grey image that fills it.
  std::optional<Box> WaitForGrey() {
    std::optional<Box> box;
    WaitForScreen(
        [&](const Screen& s) {
          box = FindColourBox(s, Rgb(96, 96, 96));
          return box && box->right - box->left + 1 >= 64 && box->bottom - box->top + 1 >= 64;
        },
        "the grey input image");
    return box;
  }
  // Cell (i, j) of four by four, from the top left: red 64 i + 34, green 64 j + 30.
  bool ShowsCells(const Screen& s, const Box& image) const {
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        const int x = image.left + (image.right - image.left + 1) * (2 * i + 1) / 8;
        const int y = image.top + (image.bottom - image.top + 1) * (2 * j + 1) / 8;
        if (s.At(x, y) != Rgb(64 * i + 34, 64 * j + 30, 128)) return false;
      }
    return true;
  }
  void OpenInput1Dialog() {
    // Hovering shows the button's hover colour (above its text): then the click lands on it.
    const int x = kPanelWidth - 8 - 3, y = RowCentre(2) - 7;
    x_.MoveMouse(window_, x, y);
    ASSERT_TRUE(WaitForScreen([&](const Screen& s) { return s.At(x, y) == kSliderGrab; }, "Browse under the pointer"));
    x_.Click(window_, x, y);
    ParkPointer();
    // The modal dims everything around it, the panel included.
    ASSERT_TRUE(
        WaitForScreen([](const Screen& s) { return s.At(4, s.height - 4) != kPanelBackground; }, "the file dialog"));
  }
  void WaitForDialogClosed() {
    ASSERT_TRUE(WaitForScreen([](const Screen& s) { return s.At(4, s.height - 4) == kPanelBackground; },
                              "the file dialog closed"));
  }

  std::string grey_, ramps_;
};

TEST_F(PixelateProgramTest, FileDialogChoosesTheInputImageAndCancelKeepsIt) {
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", ExamplePlugin("KavrinPixelate"), "-SelectInput1", grey_}));
  const std::optional<Box> image = WaitForGrey();
  ASSERT_TRUE(image);

  // The modal is 600 by 400, centred; Cancel is the last button of its bottom row.
  ASSERT_NO_FATAL_FAILURE(OpenInput1Dialog());
  SaveScreenshot("file-dialog");
  const Screen open = Capture();
  const int cancelX = open.width / 2 + 300 - 8 - 40, cancelY = open.height / 2 + 200 - 8 - 10;
  x_.Click(window_, cancelX, cancelY);
  ParkPointer();
  ASSERT_NO_FATAL_FAILURE(WaitForDialogClosed());
  ASSERT_TRUE(WaitForGrey());

  // Again, and this time a file: its path typed into the file name field, then Enter.
  ASSERT_NO_FATAL_FAILURE(OpenInput1Dialog());
  const int fieldX = open.width / 2 - 300 + 8 + 120, fieldY = open.height / 2 + 200 - 8 - 19 - 4 - 10;
  x_.Click(window_, fieldX, fieldY);
  x_.TypeText(window_, ramps_);
  x_.PressKey(window_, XK_Return);
  ParkPointer();
  ASSERT_NO_FATAL_FAILURE(WaitForDialogClosed());
  ASSERT_TRUE(WaitForScreen([&](const Screen& s) { return ShowsCells(s, *image); }, "the pixelated ramps"));
  QuitWithEscape();
  EXPECT_NE(SettingsText().find("\ninput1=" + ramps_ + "\n"), std::string::npos) << SettingsText();
}

TEST_F(PixelateProgramTest, TypedPluginPathsSwitchPluginsAndRefusedFilesKeepTheRunningOne) {
  WriteSettings("KGRD::Speed(F)=0.000\n");
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", ExamplePlugin("KavrinGradient"), "-SelectInput1", ramps_}));
  ASSERT_TRUE(WaitForScreen([](const Screen& s) { return Near(s.At(kPanelWidth, s.height / 2), GradientAt(0), 2); },
                            "the gradient"));
  auto typePluginPath = [&](const std::string& path) {
    x_.Click(window_, 100, RowCentre(1));
    // Select the field's text, then type over it.
    x_.PressKey(window_, XK_a, XK_Control_L);
    x_.TypeText(window_, path);
    x_.PressKey(window_, XK_Return);
    ParkPointer();
  };

  const std::string pixelate = ExamplePlugin("KavrinPixelate");
  typePluginPath(pixelate);
  std::optional<Box> image;
  ASSERT_TRUE(WaitForScreen(
      [&](const Screen& s) {
        image = FindColourBox(s, Rgb(34, 30, 128));
        if (!image) return false;
        // The top-left cell's box is a quarter of the image: the whole image is four times as wide.
        const Box whole{image->left, image->top, image->left + 4 * (image->right - image->left + 1) - 1,
                        image->top + 4 * (image->bottom - image->top + 1) - 1};
        return whole.right < s.width && whole.bottom < s.height && ShowsCells(s, whole);
      },
      "the pixelate plugin on the ramps"));
  const Screen pixelated = Capture();

  // A text file named .so and a copy of a plugin cut in the middle: both refused with their reason.
  const std::string text = Folder() + "/images/libNotAPlugin.so";
  std::ofstream(text) << "not a library\n";
  const std::string truncated = Folder() + "/images/libTruncated.so";
  {
    std::ifstream in(pixelate, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(truncated, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
  }
  const struct {
    std::string path;
    std::string reason;
  } refused[] = {{text, "not an ELF shared library"}, {truncated, "the file is truncated: "}};
  for (const auto& c : refused) {
    typePluginPath(c.path);
    const std::string line = "Failed loading ffgl plugin from '" + c.path + "', error: " + c.reason;
    ASSERT_TRUE(vorn::WaitUntil([&] { return program_->Output().find(line) != std::string::npos; }, 30s))
        << "no line '" << line << "' in:\n"
        << program_->Output();
    EXPECT_NE(LogText().find(c.path), std::string::npos) << "log.html does not name " << c.path;
  }
  // Still running, still the pixelate plugin.
  const Screen after = Capture();
  ASSERT_FALSE(program_->WaitForExit(0ms).has_value());
  for (int y = image->top; y < after.height && y < image->top + 4 * (image->bottom - image->top + 1); y += 37)
    for (int x = image->left; x < after.width; x += 41) ASSERT_EQ(after.At(x, y), pixelated.At(x, y)) << x << "," << y;
  QuitWithEscape();
  EXPECT_NE(SettingsText().find("loadedPlugin=" + pixelate + "\n"), std::string::npos) << SettingsText();
}

// Without a display there is nothing to show: one line saying so, a failing exit code, no settings written.
TEST(KavrinProgramWithoutDisplay, SaysSoInOneLineAndExitsWithAnError) {
  const std::string folder = ::testing::TempDir() + "kavrin-program-" + std::to_string(getpid()) + "-nodisplay";
  fs::remove_all(folder);
  fs::create_directories(folder + "/home");
  vorn::ChildProcess program(KAVRIN_BINARY,
                             {"-SelectPlugin", std::string(KAVRIN_EXAMPLE_PLUGIN_DIR) + "/libKavrinGradient.so"},
                             {{"DISPLAY", std::nullopt},
                              {"WAYLAND_DISPLAY", std::nullopt},
                              {"HOME", folder + "/home"},
                              {"XDG_DATA_HOME", folder + "/data"},
                              {"XDG_CONFIG_HOME", folder + "/config"}},
                             folder + "/home");
  ASSERT_TRUE(program.Started());
  const std::optional<int> code = program.WaitForExit(60s);
  ASSERT_TRUE(code.has_value());
  EXPECT_FALSE(program.TerminatingSignal().has_value());
  EXPECT_NE(*code, 0);
  const std::string said = program.Output() + program.Errors();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_FALSE(fs::exists(folder + "/data/vavaro/Kavrin/UserSettings.txt"));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kavrin::test
