// The real binary with a plugin that misbehaves towards the host's own OpenGL use (tests/plugins/HostState):
// in a check run each piece of state left for the host is a finding with its own message while the saved
// output keeps the plugin's exact pixels; a changed context is found and undone, a context taken to another
// thread ends the run as the plugin's fault, and an X error inside a call is a finding. In a window run the
// plugin's colour shows beside the panel with the pixel store or the scissor test left changed.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/InputImage.h"
#include "tests/app/CheckRunFolder.h"
#include "tests/app/CheckRunJson.h"
#include "tests/app/KavrinProgram.h"
#include "tests/app/PluginTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

using Messages = std::vector<std::string>;

// The colour every HostState frame clears to.
constexpr uint8_t kPluginColour[4] = {51, 102, 153, 255};

const Messages kPixelStore = {
    "FFGL api violation: Plugin doesn't reset the pack row length.",
    "FFGL api violation: Plugin doesn't reset the pack image height.",
    "FFGL api violation: Plugin doesn't reset the pack skip rows.",
    "FFGL api violation: Plugin doesn't reset the pack skip pixels.",
    "FFGL api violation: Plugin doesn't reset the pack skip images.",
    "FFGL api violation: Plugin doesn't reset the pack alignment.",
    "FFGL api violation: Plugin doesn't reset the unpack row length.",
    "FFGL api violation: Plugin doesn't reset the unpack image height.",
    "FFGL api violation: Plugin doesn't reset the unpack skip rows.",
    "FFGL api violation: Plugin doesn't reset the unpack skip pixels.",
    "FFGL api violation: Plugin doesn't reset the unpack skip images.",
    "FFGL api violation: Plugin doesn't reset the unpack alignment.",
};
const char* const kDrawFramebuffer = "FFGL api violation: Plugin doesn't rebind the host's draw framebuffer.";
const char* const kReadFramebuffer = "FFGL api violation: Plugin doesn't rebind the host's read framebuffer.";
const char* const kContextChanged = "FFGL API violation: Plugin changed the current OpenGL context.";

class HostStateCheckRunTest : public test::CheckRunFolderTest {
 protected:
  // A check run of HostState with the fault, 3 frames at 64x32, its output and report saved; the exit code.
  int Check(const std::string& fault, const std::vector<std::string>& extraArguments = {},
            const vorn::EnvironmentChanges& extra = {}) {
    fs::remove(Path("report.json"));
    fs::remove(Path("out.png"));
    std::vector<std::string> arguments = {"-SelectPlugin", test::TestPlugin("HostState"),
                                          "-SetParameter", "Fault=" + fault,
                                          "-CheckFrames",  "3",
                                          "-CheckSize",    "64x32",
                                          "-SaveOutput",   Path("out.png"),
                                          "-Report",       Path("report.json")};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    return RunHeadless(arguments, extra);
  }

  // Every pixel of the saved output is the colour.
  void ExpectOutputIs(const uint8_t colour[4]) const {
    const std::optional<DecodedImage> image = DecodeImageFile(Path("out.png"));
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 64u);
    ASSERT_EQ(image->height, 32u);
    size_t wrong = 0;
    for (size_t i = 0; i < image->rgba.size(); i += 4) wrong += !std::equal(colour, colour + 4, &image->rgba[i]);
    EXPECT_EQ(wrong, 0u) << "first pixel " << int{image->rgba[0]} << ", " << int{image->rgba[1]} << ", "
                         << int{image->rgba[2]} << ", " << int{image->rgba[3]};
  }
};

// Each left-over piece gives exactly its messages in every frame, the run ends with findings (10), and the
// host's read-back still saves the plugin's own colour in every pixel.
TEST_F(HostStateCheckRunTest, StateLeftForTheHostIsAFindingAndTheOutputKeepsThePluginsPixels) {
  const struct Case {
    const char* fault;
    Messages messages;
  } cases[] = {
      {"pixelStore", kPixelStore},
      {"scissor", {"FFGL api violation: Plugin doesn't reset the scissor test."}},
      {"stencil", {"FFGL api violation: Plugin doesn't reset the stencil test."}},
      {"drawFramebuffer", {kDrawFramebuffer}},
      {"readFramebuffer", {kReadFramebuffer}},
      {"framebuffer", {kDrawFramebuffer, kReadFramebuffer}},
      {"releaseContext", {kContextChanged}},
      {"ownContext", {kContextChanged}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_EQ(Check(c.fault), 10) << output_ << errors_;
    const test::Json report = Report();
    EXPECT_EQ(report["result"].text, "findings");
    ASSERT_EQ(report["violations"].Size(), c.messages.size()) << output_;
    for (size_t i = 0; i < c.messages.size(); ++i) {
      const test::Json& violation = report["violations"][i];
      EXPECT_EQ(violation["message"].text, c.messages[i]);
      EXPECT_EQ(violation["frameCount"].Int(), 3);
      EXPECT_NE(output_.find(c.messages[i]), std::string::npos) << output_;
    }
    EXPECT_EQ(report["frames"]["rendered"].Int(), 3);
    ExpectOutputIs(kPluginColour);
  }
}

// A plugin that deletes its input texture in its first frame is reported for that frame only, and the next
// frames get a working input again: no OpenGL error, and the copied input is the output.
TEST_F(HostStateCheckRunTest, ADeletedInputTextureIsReportedForItsFrameAndReplaced) {
  const uint8_t green[4] = {0, 200, 0, 255};
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 64 * 32; ++i) pixels.insert(pixels.end(), green, green + 4);
  const std::string input = Path("green.png");
  ASSERT_NE(stbi_write_png(input.c_str(), 64, 32, 4, pixels.data(), 64 * 4), 0);
  ASSERT_EQ(Check("deleteInput", {"-SelectInput1", input}), 10) << output_ << errors_;
  const test::Json report = Report();
  ASSERT_EQ(report["violations"].Size(), 1u) << output_;
  const test::Json& deleted = report["violations"][0];
  EXPECT_EQ(deleted["message"].text, "FFGL api violation: Plugin deleted an input texture of the host.");
  EXPECT_EQ(deleted["frameCount"].Int(), 1);
  EXPECT_EQ(deleted["firstFrame"].Int(), 1);
  ExpectOutputIs(green);
}

// Taking the host's context to a thread of its own leaves the host nothing to draw with: the plugin's fault,
// named with its call, in the console and the report, and exit 12.
TEST_F(HostStateCheckRunTest, AContextMadeCurrentOnAnotherThreadEndsTheRunAsAPluginFault) {
  ASSERT_EQ(Check("workerThread"), 12) << output_ << errors_;
  const std::string headline = "Plugin '" + test::TestPlugin("HostState") +
                               "' left the host's OpenGL context current on another thread in FFGL call code 17 "
                               "(ProcessOpenGL), instance ";
  EXPECT_NE(errors_.find(headline), std::string::npos) << errors_;
  const test::Json report = Report();
  EXPECT_EQ(report["result"].text, "crashed");
  EXPECT_EQ(report["exitCode"].Int(), 12);
  EXPECT_EQ(report["crash"]["code"].Int(), 17);
  EXPECT_EQ(report["crash"]["call"].text, "ProcessOpenGL");
  EXPECT_EQ(report["crash"]["frame"].Int(), 1);
}

// An X error on the plugin's own connection to the tests' X server is a finding naming the error and the call,
// never the end of the process (Xlib's default handler exits with 1).
TEST_F(HostStateCheckRunTest, AnXErrorInsideACallIsAFinding) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "needs the tests' X server";
  ASSERT_EQ(Check("xError", {}, {{"DISPLAY", std::string(display)}}), 10) << output_ << errors_;
  const test::Json report = Report();
  ASSERT_EQ(report["violations"].Size(), 1u) << output_;
  EXPECT_EQ(report["violations"][0]["message"].text,
            "FFGL API violation: Plugin raised the X error BadWindow (request code 3, minor code 0) in FFGL call "
            "code 17 (ProcessOpenGL).");
  EXPECT_EQ(report["violations"][0]["frameCount"].Int(), 3);
  ExpectOutputIs(kPluginColour);

  // Without an X server the plugin opens no connection and the run is clean.
  ASSERT_EQ(Check("xError"), 0) << output_ << errors_;
  ExpectOutputIs(kPluginColour);
}

// The window shows the plugin's colour beside the panel, exactly, with the pixel store or the scissor test
// left changed in every frame; the log names the finding, and Escape still ends the run cleanly.
class HostStateProgramTest : public test::KavrinProgramTest {};

TEST_F(HostStateProgramTest, ThePluginsColourShowsWithPixelStoreOrScissorLeftChanged) {
  const struct Case {
    const char* fault;
    const char* message;
  } cases[] = {
      {"pixelStore", "FFGL api violation: Plugin doesn't reset the pack row length."},
      {"scissor", "FFGL api violation: Plugin doesn't reset the scissor test."},
  };
  const uint32_t colour = test::Rgb(kPluginColour[0], kPluginColour[1], kPluginColour[2]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    WriteSettings(std::string("KHST::Fault(T)=") + c.fault + "\n");
    ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", test::TestPlugin("HostState")}));
    EXPECT_TRUE(WaitForScreen(
        [&](const test::Screen& s) {
          const int pluginWidth = s.width - test::kPanelWidth;
          // Inside the letterboxed image whatever the window's shape.
          for (double u : {0.35, 0.5, 0.65})
            for (double v : {0.35, 0.5, 0.65})
              if (s.At(test::kPanelWidth + static_cast<int>(u * pluginWidth), static_cast<int>(v * s.height)) != colour)
                return false;
          return s.At(4, s.height - 4) == test::kPanelBackground;
        },
        std::string("the plugin's colour beside the panel with ") + c.fault + " left changed"));
    QuitWithEscape();
    EXPECT_NE(LogText().find(c.message), std::string::npos);
  }
}

}  // namespace
}  // namespace kavrin
