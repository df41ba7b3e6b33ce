// The clock a check run sends, seen from a plugin: time, unit, tempo and bar phase of the last frame read
// back from the colour the probe draws, the capability honoured, and two identical runs giving identical
// output.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>

#include "app/InputImage.h"
#include "tests/app/CheckRunFolder.h"

namespace kavrin::test {
namespace {

const std::string kProbe = std::string(KAVRIN_TEST_PLUGIN_DIR) + "/libTimeProbe.so";
const std::string kProbeNoTime = std::string(KAVRIN_TEST_PLUGIN_DIR) + "/libTimeProbeNoTime.so";
const std::string kGradient = std::string(KAVRIN_EXAMPLE_PLUGIN_DIR) + "/libKavrinGradient.so";

class CheckRunClockTest : public CheckRunFolderTest {
 protected:
  std::array<int, 4> OutputColour(const std::string& name = "out.png") const {
    const std::optional<DecodedImage> image = DecodeImageFile(Path(name));
    if (!image || image->rgba.size() < 4) {
      ADD_FAILURE() << "no output " << name;
      return {-1, -1, -1, -1};
    }
    // Time and tempo in the left half, the phase in the right half's red.
    const size_t right = (size_t{image->width} - 1) * 4;
    return {image->rgba[0], image->rgba[1], image->rgba[2], image->rgba[right]};
  }

  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(CheckRunClockTest, TheLastFrameIsSentStartPlusFramesOverRateAtTheTempo) {
  // Red: the whole time modulo 256 in the unit sent; green: its fraction; blue: the tempo; then the phase.
  struct Case {
    std::vector<std::string> options;
    std::array<int, 4> colour;
  };
  const Case cases[] = {
      {{"-CheckFrames", "61"}, {1, 0, 120, 128}},
      {{"-CheckFrames", "31", "-StartTime", "86400"}, {128, 128, 120, 64}},
      {{"-CheckFrames", "26", "-StartTime", "2", "-FrameRate", "50", "-TimeUnit", "milliseconds", "-Tempo", "90"},
       {196, 0, 90, 240}},
      {{"-CheckFrames", "13", "-FrameRate", "24", "-Tempo", "300", "-TimeUnit", "seconds"}, {0, 128, 44, 160}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"-SelectPlugin", kProbe,    "-CheckSize", "8x8",
                                          "-SaveOutput",   "out.png", "-Report",    "report.json"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    std::string shown;
    for (const std::string& option : c.options) shown += option + " ";
    SCOPED_TRACE(shown);
    ASSERT_EQ(RunHeadless(arguments), 0) << output_ << errors_;
    EXPECT_EQ(OutputColour(), c.colour);
  }
  // The report keeps the clock of the last run.
  const Json clock = Report()["clock"];
  EXPECT_EQ(clock["start"].number, 0.0);
  EXPECT_EQ(clock["frameRate"].number, 24.0);
  EXPECT_EQ(clock["unit"].text, "seconds");
  EXPECT_EQ(clock["tempo"].number, 300.0);
  EXPECT_FALSE(clock["realTime"].boolean);
  EXPECT_TRUE(clock["pluginTakesTime"].boolean);
  EXPECT_EQ(clock["lastTime"].number, 0.5);
  EXPECT_EQ(clock["lastBarPhase"].number, 0.625);
}

TEST_F(CheckRunClockTest, APluginThatDeclinesTheTimeNeverGetsCode20ButGetsTheBeat) {
  const std::string calls = Path("calls.txt");
  ASSERT_EQ(RunHeadless({"-SelectPlugin", kProbeNoTime, "-CheckFrames", "31", "-CheckSize", "8x8", "-SaveOutput",
                         "out.png", "-Report", "report.json", "-Tempo", "60"},
                        {{"KAVRIN_PLUGIN_CALL_LOG", calls}}),
            0)
      << output_ << errors_;
  // Not magenta: time stays 0; beat: 0.5 s at 60 beats a minute is half a beat, an eighth of a bar.
  EXPECT_EQ(OutputColour(), (std::array<int, 4>{0, 0, 60, 32}));
  EXPECT_FALSE(Report()["clock"]["pluginTakesTime"].boolean);
  std::ifstream in(calls);
  size_t asked = 0, beats = 0, times = 0, frames = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line.substr(line.find(' ') + 1));
    unsigned code = 0;
    fields >> code;
    asked += code == 10;
    times += code == 20;
    beats += code == 38;
    frames += code == 17;
    if (code == 10) {
      EXPECT_NE(line.find("capability=5"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(asked, 1u);
  EXPECT_EQ(times, 0u);
  EXPECT_EQ(frames, 31u);
  EXPECT_EQ(beats, frames);
}

TEST_F(CheckRunClockTest, TwoRunsWithTheSameOptionsGiveTheSameBytes) {
  // The gradient animates from the host's time: same options, same picture, whatever the machine's speed.
  for (const char* name : {"first.png", "second.png"})
    ASSERT_EQ(RunHeadless({"-SelectPlugin", kGradient, "-CheckFrames", "20", "-CheckSize", "96x64", "-SaveOutput", name,
                           "-StartTime", "3.3", "-SetParameter", "Speed=1.7"}),
              0)
        << output_ << errors_;
  EXPECT_FALSE(ReadFile("first.png").empty());
  EXPECT_EQ(ReadFile("first.png"), ReadFile("second.png"));
  // And the clock really moves it: another start gives another picture.
  ASSERT_EQ(RunHeadless({"-SelectPlugin", kGradient, "-CheckFrames", "20", "-CheckSize", "96x64", "-SaveOutput",
                         "third.png", "-StartTime", "3.5", "-SetParameter", "Speed=1.7"}),
            0);
  EXPECT_NE(ReadFile("first.png"), ReadFile("third.png"));
}

TEST_F(CheckRunClockTest, RealTimeFollowsTheWallClockFromTheStart) {
  ASSERT_EQ(RunHeadless({"-SelectPlugin", kProbe, "-CheckFrames", "10", "-CheckSize", "8x8", "-Report", "report.json",
                         "-RealTime", "-StartTime", "100", "-FrameRate", "1"}),
            0)
      << output_ << errors_;
  const Json clock = Report()["clock"];
  EXPECT_TRUE(clock["realTime"].boolean);
  // Stepped at 1 frame a second the last frame would be sent 109; the wall clock moved far less.
  EXPECT_GT(clock["lastTime"].number, 100.0);
  EXPECT_LT(clock["lastTime"].number, 109.0);
}

}  // namespace
}  // namespace kavrin::test
