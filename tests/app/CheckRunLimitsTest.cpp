// The check run of the real binary against the mistakes of scripts and machines: option values it cannot
// use, output paths that are links, devices, FIFOs or folders, an input image larger than the device takes,
// and a plugin that floods the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/app/CheckRunFolder.h"
#include "tests/app/CheckRunJson.h"
#include "tests/app/PluginTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

class CheckRunLimitsTest : public test::CheckRunFolderTest {
 protected:
  int Run(const std::vector<std::string>& arguments) { return RunHeadless(arguments); }

  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string LogFile() const { return ReadText(Path("data/vavaro/Kavrin/log.html")); }

  std::string WriteSolidPng(const std::string& name, int width, int height) const {
    const std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 128);
    const std::string path = Path(name);
    EXPECT_NE(stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4), 0);
    return path;
  }

};

// Each value is refused before the plugin is loaded: exit 13, one error line naming the option and the value,
// no window (there is no display: a window run would end with -103), no frame and no output written. The
// plugin would crash on its third frame if it ran at all.
TEST_F(CheckRunLimitsTest, AnUnusableOptionValueEndsTheRunBeforeAnythingLoads) {
  const std::string faults = test::TestPlugin("CheckFaults");
  const std::string input = WriteSolidPng("input.png", 16, 8);
  struct Case {
    std::vector<std::string> arguments;
    std::string line;  // the start of the error line
  };
  const std::vector<Case> cases = {
      {{"-CheckFrames"}, "-CheckFrames has no value: it is the last argument."},
      {{"-CheckFrames", "0"}, "-CheckFrames needs a whole number of frames from 1 to 10000000, not '0'."},
      {{"-CheckFrames", "nan"}, "-CheckFrames needs a whole number of frames from 1 to 10000000, not 'nan'."},
      {{"-CheckFrames", "4", "-CompareOutput", ""}, "-CompareOutput needs a path, not ''."},
      {{"-CheckFrames", "4", "-CheckSize", "0x8"}, "-CheckSize needs WIDTHxHEIGHT, whole numbers of at least 1, not '0x8'."},
      {{"-CheckFrames", "4", "-CheckSize", "100000x8"},
       "-CheckSize '100000x8' is larger than this device's largest image, "},
      {{"-CheckFrames", "4", "-Tolerance", "300"}, "-Tolerance needs a whole number from 0 to 255, not '300'."},
      {{"-CheckFrames", "4", "-SetParameter", "Grey"}, "-SetParameter needs \"Name=Value\", not 'Grey'."},
      {{"-CheckFrames", "4", "-Report"}, "-Report has no value: it is the last argument."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"-SelectPlugin", faults, "-SelectInput1", input, "-SaveOutput",
                                          Path("out.png")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(arguments), 13) << output_;
    EXPECT_NE(output_.find("ERRR: " + c.line), std::string::npos) << output_;
    EXPECT_NE(LogFile().find(c.line.substr(0, c.line.find('\''))), std::string::npos);
    EXPECT_EQ(output_.find("Plugin '" + faults + "'"), std::string::npos) << "the plugin was loaded";
    EXPECT_FALSE(fs::exists(Path("out.png")));
  }
}

// A -SetParameter that names no parameter or gives a value its type cannot take ends the run with 13 after
// loading and before the first frame; the report says why.
TEST_F(CheckRunLimitsTest, ASetParameterThePluginCannotTakeIsUnusable) {
  struct Case {
    std::string plugin, assignment, problem;
  };
  const std::vector<Case> cases = {
      {"CheckFaults", "Nonsense=4",
       "-SetParameter \"Nonsense=4\": the plugin has no parameter 'Nonsense' (it has 'Fault', 'Leave Blend', 'GL "
       "Error', 'Busy ms', 'Grey')."},
      {"CheckFaults", "Grey=nan", "-SetParameter \"Grey=nan\": 'nan' is not a number for parameter 'Grey'."},
      {"CheckFaults", "Grey=inf", "-SetParameter \"Grey=inf\": 'inf' is not a number for parameter 'Grey'."},
      {"CheckFaults", "Grey=", "-SetParameter \"Grey=\": '' is not a number for parameter 'Grey'."},
      {"CheckFaults", "Leave Blend=maybe",
       "-SetParameter \"Leave Blend=maybe\": 'maybe' is not a number for parameter 'Leave Blend'."},
      {"AllParameterTypes", "Size=big", "-SetParameter \"Size=big\": 'big' is not a number for parameter 'Size'."},
      {"AllParameterTypes", "Mode=Double",
       "-SetParameter \"Mode=Double\": 'Double' is neither an element of 'Mode' ('Off', 'Half', 'Full') nor a "
       "number."},
      {"AllParameterTypes", "Mode=nan",
       "-SetParameter \"Mode=nan\": 'nan' is neither an element of 'Mode' ('Off', 'Half', 'Full') nor a number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.assignment);
    fs::remove(Path("report.json"));
    EXPECT_EQ(Run({"-SelectPlugin", test::TestPlugin(c.plugin), "-CheckFrames", "4", "-CheckSize", "8x8",
                   "-SetParameter", "Fault=none", "-SetParameter", c.assignment, "-Report", Path("report.json")}),
              13)
        << output_;
    EXPECT_NE(output_.find("ERRR: " + c.problem + "\n"), std::string::npos) << output_;
    const test::Json report = test::Json::Parse(ReadText(Path("report.json")));
    EXPECT_EQ(report["result"].text, "unusable");
    EXPECT_EQ(report["frames"]["rendered"].Int(), 0);
    EXPECT_TRUE(report["plugin"]["loaded"].boolean);
    bool found = false;
    for (const test::Json& problem : report["problems"].items) found = found || problem.text == c.problem;
    EXPECT_TRUE(found) << ReadText(Path("report.json"));
  }
}

// The report, the saved output and the difference image through links: the links stay, their targets get
// the files.
TEST_F(CheckRunLimitsTest, OutputsAreWrittenThroughLinksIntoTheirTargets) {
  const std::string reference = WriteSolidPng("reference.png", 8, 8);
  ASSERT_TRUE(fs::create_directory(Path("real")));
  fs::create_symlink("real/report.json", Path("report.json"));
  fs::create_symlink(Path("real/out.png"), Path("out.png"));
  fs::create_symlink("real/diff.png", Path("report.diff.png"));
  ASSERT_EQ(Run({"-SelectPlugin", test::TestPlugin("CheckFaults"), "-CheckFrames", "2", "-CheckSize", "8x8",
                 "-SetParameter", "Fault=none", "-SetParameter", "Grey=0", "-SaveOutput", Path("out.png"),
                 "-CompareOutput", reference, "-Report", Path("report.json")}),
            10)
      << output_;
  for (const char* link : {"report.json", "out.png", "report.diff.png"}) {
    SCOPED_TRACE(link);
    EXPECT_TRUE(fs::is_symlink(Path(link)));
  }
  const test::Json report = test::Json::Parse(ReadText(Path("real/report.json")));
  EXPECT_EQ(report["result"].text, "findings");
  EXPECT_EQ(report["comparison"]["differingPixels"].Int(), 64);
  EXPECT_EQ(ReadText(Path("real/out.png")).substr(1, 3), "PNG");
  EXPECT_EQ(ReadText(Path("real/diff.png")).substr(1, 3), "PNG");
  // No temporary file is left beside the links or the targets.
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(Path("real"))) entries += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 3u);
}

// A device, a FIFO or a folder where an output goes is refused before anything loads (13, one line naming the
// path) and stays what it was. Tests run as root here, where a rename would replace even /dev/full.
TEST_F(CheckRunLimitsTest, AnOutputThatIsNoRegularFileIsRefusedAndLeftAlone) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_TRUE(fs::create_directory(Path("folder")));
  struct Case {
    std::string option, path;
  };
  std::vector<Case> cases = {{"-Report", fifo}, {"-Report", Path("folder")}, {"-SaveOutput", fifo}};
  struct stat device{};
  const bool haveDevice = stat("/dev/full", &device) == 0 && S_ISCHR(device.st_mode);
  if (haveDevice) cases.push_back({"-Report", "/dev/full"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " " + c.path);
    EXPECT_EQ(Run({"-SelectPlugin", test::TestPlugin("CheckFaults"), "-CheckFrames", "2", "-CheckSize", "8x8",
                   "-SetParameter", "Fault=none", c.option, c.path}),
              13)
        << output_;
    EXPECT_NE(output_.find("ERRR: " + c.option + " '" + c.path +
                           "' exists and is not a regular file; it is never replaced.\n"),
              std::string::npos)
        << output_;
    EXPECT_EQ(output_.find("Plugin '"), std::string::npos) << "the plugin was loaded";
  }
  struct stat st{};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(fs::is_directory(Path("folder")));
  EXPECT_TRUE(fs::is_empty(Path("folder")));
  if (haveDevice) {
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, device.st_rdev);
  }
}

// An input wider than any device's largest image (made small on disk: one colour compresses to little) is
// refused from its header, before its pixels take memory.
TEST_F(CheckRunLimitsTest, AnInputLargerThanTheDeviceTakesIsUnusable) {
  const std::string wide = WriteSolidPng("wide.png", 65536, 2);
  for (const char* option : {"-SelectInput1", "-SelectInput2"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(Run({"-SelectPlugin", test::TestPlugin("CheckFaults"), "-CheckFrames", "2", "-CheckSize", "8x8",
                   "-SetParameter", "Fault=none", option, wide, "-Report", Path("report.json")}),
              13)
        << output_;
    const std::string line =
        "The input image " + wide + " is 65536 x 2 pixels, larger than this device's largest image of ";
    EXPECT_NE(output_.find("ERRR: " + line), std::string::npos) << output_;
    const test::Json report = test::Json::Parse(ReadText(Path("report.json")));
    ASSERT_EQ(report["problems"].Size(), 1u);
    EXPECT_EQ(report["problems"][0].text.rfind(line, 0), 0u) << report["problems"][0].text;
    EXPECT_EQ(report["result"].text, "unusable");
  }
}

// Sums the counts a line's pattern carries in the text.
uint64_t SumOf(const std::string& text, const std::regex& pattern) {
  uint64_t sum = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    sum += std::stoull((*it)[1].str());
  return sum;
}

uint64_t CountOf(const std::string& text, const std::string& piece) {
  uint64_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
  return count;
}

// 3000 lines in three frames: at most 100 a second reach the log, identical ones fold into a count, and
// every line is accounted for (written, folded or dropped) in the log file and on the console alike.
TEST_F(CheckRunLimitsTest, AFloodOfPluginLinesIsFoldedAndLimitedAndEveryLineCounted) {
  const std::regex dropped(R"(The plugin's log lines are limited to 100 a second: (\d+) lines? (were|was) not written\.)");
  struct Case {
    const char* parameter;
    const char* line;
  };
  for (const Case& c : {Case{"Same Lines=1000", "FloodsLog same line."}, Case{"Numbered Lines=1000", "FloodsLog line "}}) {
    SCOPED_TRACE(c.parameter);
    ASSERT_EQ(Run({"-SelectPlugin", test::TestPlugin("FloodsLog"), "-CheckFrames", "3", "-CheckSize", "8x8",
                   "-SetParameter", c.parameter}),
              0)
        << output_.substr(0, 4000);
    const std::string log = LogFile();
    const uint64_t written = CountOf(log, c.line);
    const uint64_t drops = SumOf(log, dropped);
    uint64_t folded = 0;
    for (std::string::size_type at = 0; (at = log.find("FloodsLog same line.</span>\n", at)) != std::string::npos;) {
      at = log.find('\n', at) + 1;
      std::smatch match;
      const std::string next = log.substr(at, log.find('\n', at) - at);
      if (std::regex_search(next, match, std::regex(R"(\(the previous line repeated (\d+) more times?\))")))
        folded += std::stoull(match[1].str());
    }
    EXPECT_GT(drops, 0u);
    EXPECT_EQ(written + folded + drops, 3000u) << written << " written, " << folded << " folded, " << drops
                                               << " dropped";
    // Nothing folds numbered lines; identical ones take a line again only after another line came between
    // (a count of dropped lines, or a host line between frames).
    if (std::string(c.line) == "FloodsLog same line.") {
      EXPECT_GT(folded, 0u);
      EXPECT_LE(written, 3 + CountOf(log, "The plugin's log lines are limited"));
    } else {
      EXPECT_EQ(folded, 0u);
    }
    EXPECT_EQ(CountOf(output_, c.line), written) << "the console follows the same folding and limit";
    EXPECT_EQ(SumOf(output_, dropped), drops);
  }
}

}  // namespace
}  // namespace kavrin
