// The check run's pieces that need no GPU: the option scan with its value errors, the image comparison, the
// difference image's place, the timing summary and the report's JSON text.
#include <gtest/gtest.h>

#include "app/CheckReport.h"
#include "app/CommandLine.h"
#include "tests/app/CheckRunJson.h"

namespace kavrin {
namespace {

// Copies the arguments into a char* array the way main receives them. The pointers aim into this
// by-value vector's strings, which stay alive and unresized until ScanCheckOptions returns. No
// null pointer is added at the end, so the count passed is the only bound.
CheckOptions Scan(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  // std::string::data() is non-const here, so each pointer can stand in for a mutable argv entry
  // without a cast.
  for (std::string& a : arguments) argv.push_back(a.data());
  return ScanCheckOptions(static_cast<int>(argv.size()), argv.data());
}

// -SweepParameters takes no value, so the scan must not swallow the -SelectInput1 that follows it;
// the input1 check proves that. -SetParameter is the one option given twice, and both values are
// kept in the order given.
TEST(ScanCheckOptions, ReadsEveryOptionAndItsValue) {
  const CheckOptions o = Scan({"kavrin",
                               "-SelectPlugin",
                               "p.so",
                               "-CheckFrames",
                               "60",
                               "-CheckSize",
                               "1280x720",
                               "-SetParameter",
                               "Speed=0.5",
                               "-SetParameter",
                               "Mode=Dots",
                               "-SaveOutput",
                               "o.png",
                               "-CompareOutput",
                               "r.png",
                               "-Tolerance",
                               "2",
                               "-Report",
                               "r.json",
                               "-SweepParameters",
                               "-SelectInput1",
                               "a.png",
                               "-SelectInput2",
                               "b.png"});
  // requested is true once -CheckFrames is read as an option. The case table shows it false when
  // -CheckFrames is mis-cased or is taken as another option's value.
  EXPECT_TRUE(o.requested);
  EXPECT_TRUE(o.errors.empty());
  EXPECT_EQ(o.plugin, "p.so");
  EXPECT_EQ(o.frames, 60u);
  // One "1280x720" value is split at the x into width 1280 and height 720.
  EXPECT_EQ(o.width, 1280u);
  EXPECT_EQ(o.height, 720u);
  EXPECT_EQ(o.setParameters, (std::vector<std::string>{"Speed=0.5", "Mode=Dots"}));
  EXPECT_EQ(o.saveOutput, "o.png");
  EXPECT_EQ(o.compareOutput, "r.png");
  EXPECT_EQ(o.tolerance, 2);
  EXPECT_EQ(o.report, "r.json");
  EXPECT_TRUE(o.sweep);
  EXPECT_EQ(o.input1, "a.png");
  EXPECT_EQ(o.input2, "b.png");
}

// The first scan gives only -CheckFrames, so every other field shows the value the scan starts
// from. Examples are 60 frames a second, tempo 120, no time unit chosen, resizeWidth 0 and one
// instance.
TEST(ScanCheckOptions, ReadsTheClockAndTheExtraChecks) {
  const CheckOptions defaults = Scan({"kavrin", "-CheckFrames", "1"});
  EXPECT_EQ(defaults.startTime, 0.0);
  EXPECT_EQ(defaults.frameRate, 60.0);
  EXPECT_EQ(defaults.tempo, 120.0);
  EXPECT_FALSE(defaults.realTime);
  EXPECT_FALSE(defaults.timeUnit.has_value());
  EXPECT_EQ(defaults.resizeWidth, 0u);
  EXPECT_EQ(defaults.instances, 1u);
  const CheckOptions o =
      Scan({"kavrin", "-CheckFrames", "1", "-StartTime", "86400.5", "-FrameRate", "29.97", "-Tempo", "174", "-TimeUnit",
            "milliseconds", "-RealTime", "-CheckResize", "640x360", "-CheckInstances", "3"});
  EXPECT_TRUE(o.errors.empty());
  // Exact double equality holds because the scan and the compiler both turn the same decimal text
  // into the nearest double. 86400.5 is exact in binary. 29.97 is not, but both sides land on the
  // same value.
  EXPECT_EQ(o.startTime, 86400.5);
  EXPECT_EQ(o.frameRate, 29.97);
  EXPECT_EQ(o.tempo, 174.0);
  // timeUnit is an optional, so comparing it with TimeUnit::Milliseconds is true only when it
  // holds that value.
  EXPECT_EQ(o.timeUnit, TimeUnit::Milliseconds);
  EXPECT_TRUE(o.realTime);
  EXPECT_EQ(o.resizeWidth, 640u);
  EXPECT_EQ(o.resizeHeight, 360u);
  EXPECT_EQ(o.instances, 3u);
}

// Each case gives raw arguments with no program name in front. It states whether a check run is
// requested and the single error expected, or none.
TEST(ScanCheckOptions, MatchesExactlyAndSaysWhichValueCannotBeUsed) {
  struct Case {
    std::vector<std::string> arguments;
    bool requested;
    std::string error;  // empty: none
  };
  // Every value error ends with the rejected text in single quotes and a full stop, so the cases
  // append the value and "'." to these shared prefixes.
  const std::string frames = "-CheckFrames needs a whole number of frames from 1 to 10000000, not '";
  const std::string size = "-CheckSize needs WIDTHxHEIGHT, whole numbers of at least 1, not '";
  const std::string start = "-StartTime needs a number of seconds from 0 to 1000000000, not '";
  const std::string rate = "-FrameRate needs a number of frames a second above 0 and at most 1000, not '";
  const std::string tempo = "-Tempo needs a number of beats a minute from 20 to 999, not '";
  const std::string resize = "-CheckResize needs WIDTHxHEIGHT, whole numbers of at least 1, not '";
  const std::string instances = "-CheckInstances needs a whole number of instances from 1 to 16, not '";
  // Options match only with exact case and one dash. Whole numbers refuse a sign, a leading space,
  // an exponent, nan, inf and a fraction. 4294967297 is 2^32 + 1, which taken modulo 2^32 is 1,
  // inside the frame range, so the case checks that an oversized number is refused rather than
  // wrapped. An option at the end gets the "has no value" message instead of a range error. An
  // empty value is refused by every option here except -SetParameter's text after the '='.
  const Case cases[] = {
      {{"-checkframes", "5", "--CheckFrames", "5"}, false, ""},
      // A check run even without its number, so a script that lost it fails instead of opening a window.
      {{"-CheckFrames"}, true, "-CheckFrames has no value: it is the last argument."},
      {{"-SelectPlugin", "-CheckFrames", "5"}, false, ""},  // a value is never an option
      {{"-CheckFrames", "0"}, true, frames + "0'."},
      {{"-CheckFrames", "12a"}, true, frames + "12a'."},
      {{"-CheckFrames", ""}, true, frames + "'."},
      {{"-CheckFrames", "nan"}, true, frames + "nan'."},
      {{"-CheckFrames", "inf"}, true, frames + "inf'."},
      {{"-CheckFrames", "1e3"}, true, frames + "1e3'."},
      {{"-CheckFrames", "+5"}, true, frames + "+5'."},
      {{"-CheckFrames", " 5"}, true, frames + " 5'."},
      {{"-CheckFrames", "-1"}, true, frames + "-1'."},
      {{"-CheckFrames", "4294967297"}, true, frames + "4294967297'."},
      {{"-CheckFrames", "10000001"}, true, frames + "10000001'."},
      {{"-CheckFrames", "1", "-CheckSize", "12"}, true, size + "12'."},
      {{"-CheckFrames", "1", "-CheckSize", "0x5"}, true, size + "0x5'."},
      {{"-CheckFrames", "1", "-CheckSize", "5x0"}, true, size + "5x0'."},
      {{"-CheckFrames", "1", "-CheckSize", "nanxinf"}, true, size + "nanxinf'."},
      {{"-CheckFrames", "1", "-CheckSize", ""}, true, size + "'."},
      {{"-CheckFrames", "1", "-CheckSize", "64x32x2"}, true, size + "64x32x2'."},
      // Sizes beyond the device's largest image are the run's to refuse; the scan has no device to ask.
      {{"-CheckFrames", "1", "-CheckSize", "100000x8"}, true, ""},
      {{"-CheckFrames", "1", "-Tolerance", "256"}, true, "-Tolerance needs a whole number from 0 to 255, not '256'."},
      {{"-CheckFrames", "1", "-Tolerance", "-1"}, true, "-Tolerance needs a whole number from 0 to 255, not '-1'."},
      {{"-CheckFrames", "1", "-Tolerance", "2.5"}, true, "-Tolerance needs a whole number from 0 to 255, not '2.5'."},
      {{"-CheckFrames", "1", "-Tolerance", "nan"}, true, "-Tolerance needs a whole number from 0 to 255, not 'nan'."},
      {{"-CheckFrames", "1", "-Tolerance"}, true, "-Tolerance has no value: it is the last argument."},
      {{"-CheckFrames", "1", "-SetParameter", "Speed"}, true, "-SetParameter needs \"Name=Value\", not 'Speed'."},
      {{"-CheckFrames", "1", "-SetParameter", "=3"}, true, "-SetParameter needs \"Name=Value\", not '=3'."},
      {{"-CheckFrames", "1", "-SetParameter", ""}, true, "-SetParameter needs \"Name=Value\", not ''."},
      {{"-CheckFrames", "1", "-SetParameter", "Caption="}, true, ""},  // an empty text is a value
      {{"-CheckFrames", "1", "-CompareOutput", ""}, true, "-CompareOutput needs a path, not ''."},
      {{"-CheckFrames", "1", "-SaveOutput", ""}, true, "-SaveOutput needs a path, not ''."},
      {{"-CheckFrames", "1", "-Report", ""}, true, "-Report needs a path, not ''."},
      {{"-CheckFrames", "1", "-SelectPlugin", ""}, true, "-SelectPlugin needs a path, not ''."},
      {{"-CheckFrames", "1", "-SelectInput1", ""}, true, "-SelectInput1 needs a path, not ''."},
      {{"-CheckFrames", "1", "-SelectInput2", ""}, true, "-SelectInput2 needs a path, not ''."},
      {{"-CheckFrames", "1", "-Report"}, true, "-Report has no value: it is the last argument."},
      {{"-CheckFrames", "1", "-SelectPlugin"}, true, "-SelectPlugin has no value: it is the last argument."},
      {{"-CheckFrames", "1", "-StartTime", "-1"}, true, start + "-1'."},
      {{"-CheckFrames", "1", "-StartTime", "nan"}, true, start + "nan'."},
      {{"-CheckFrames", "1", "-StartTime", "1e10"}, true, start + "1e10'."},
      {{"-CheckFrames", "1", "-StartTime", "86400.25"}, true, ""},
      {{"-CheckFrames", "1", "-FrameRate", "0"}, true, rate + "0'."},
      {{"-CheckFrames", "1", "-FrameRate", "1001"}, true, rate + "1001'."},
      {{"-CheckFrames", "1", "-FrameRate", "inf"}, true, rate + "inf'."},
      {{"-CheckFrames", "1", "-FrameRate", "29.97"}, true, ""},
      {{"-CheckFrames", "1", "-Tempo", "19.9"}, true, tempo + "19.9'."},
      {{"-CheckFrames", "1", "-Tempo", "1000"}, true, tempo + "1000'."},
      {{"-CheckFrames", "1", "-Tempo", ""}, true, tempo + "'."},
      {{"-CheckFrames", "1", "-TimeUnit", "ms"}, true, "-TimeUnit needs seconds or milliseconds, not 'ms'."},
      {{"-CheckFrames", "1", "-TimeUnit", "Seconds"}, true, "-TimeUnit needs seconds or milliseconds, not 'Seconds'."},
      {{"-CheckFrames", "1", "-TimeUnit"}, true, "-TimeUnit has no value: it is the last argument."},
      {{"-CheckFrames", "1", "-CheckResize", "64"}, true, resize + "64'."},
      {{"-CheckFrames", "1", "-CheckResize", "0x64"}, true, resize + "0x64'."},
      {{"-CheckFrames", "1", "-CheckInstances", "0"}, true, instances + "0'."},
      {{"-CheckFrames", "1", "-CheckInstances", "17"}, true, instances + "17'."},
      {{"-CheckFrames", "1", "-CheckInstances", "2.5"}, true, instances + "2.5'."},
      {{"-CheckFrames", "1", "-RealTime", "-CheckInstances", "16"}, true, ""},
  };
  // Each case gets a fresh scan, so no error from an earlier case can carry into the next.
  for (const Case& c : cases) {
    const CheckOptions o = Scan(c.arguments);
    std::string shown;
    // Quoting each argument in the trace makes empty and space-led values visible when a case
    // fails.
    for (const std::string& a : c.arguments) shown += "'" + a + "' ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(o.requested, c.requested);
    if (c.error.empty()) {
      // The streamed message is only evaluated when the expectation fails, that is when errors has
      // an element, so front() always has one to read.
      EXPECT_TRUE(o.errors.empty()) << o.errors.front();
    } else {
      // An ASSERT failure returns from the whole test, so a wrong error count stops the remaining
      // cases before front() is read.
      ASSERT_EQ(o.errors.size(), 1u);
      EXPECT_EQ(o.errors.front(), c.error);
    }
  }
}

// Four bytes a pixel. width is widened to size_t before the multiplication, so the byte count is
// not computed in 32 bits.
RgbaImage Solid(uint32_t width, uint32_t height, uint8_t value) {
  return {width, height, std::vector<uint8_t>(size_t{width} * height * 4, value)};
}

// Pixel bytes are laid out as ((y * width + x) * 4 + channel). For (2, 1) in a width of 4 that is
// (1 * 4 + 2) * 4 + 3 = 27, the alpha byte.
TEST(CompareImages, CountsPixelsWithAnyChannelBeyondTheTolerance) {
  const RgbaImage output = Solid(4, 2, 100);
  RgbaImage reference = Solid(4, 2, 100);
  reference.rgba[(1 * 4 + 2) * 4 + 3] = 103;  // alpha of (2, 1)
  reference.rgba[0] = 98;                     // red of (0, 0)
  // Red differs by 2 and alpha by 3. At tolerance 0 or 1 both pixels count, giving 2. At 2 only
  // the alpha pixel counts, since 3 > 2, giving 1. At 3 neither counts, so a difference equal to
  // the tolerance passes.
  for (auto [tolerance, count] : {std::pair{0, 2}, {1, 2}, {2, 1}, {3, 0}}) {
    const std::optional<ImageDifference> d = CompareImages(output, reference, tolerance);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->differingPixels, uint64_t(count)) << tolerance;
  }
  const ImageDifference d = *CompareImages(output, reference, 2);
  // Reads the difference image with the same width-4 layout as the inputs.
  const auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &d.image.rgba[(y * 4 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // A pixel beyond the tolerance is drawn in opaque magenta.
  EXPECT_EQ(at(2, 1), (std::vector<int>{255, 0, 255, 255}));
  // A pixel within the tolerance, here red off by exactly 2, is drawn as a dim opaque grey rather
  // than in its own colour.
  EXPECT_EQ(at(0, 0), (std::vector<int>{33, 33, 33, 255}));
  // 4x2 and 2x4 hold the same number of bytes, yet no result comes back even at tolerance 255. The
  // dimensions themselves must match, not only the pixel count.
  EXPECT_FALSE(CompareImages(output, Solid(2, 4, 100), 255));
}

// The report path wins over the output path when both are given. Its extension is replaced by
// ".diff.png". "a.b/report" shows that a dot in a folder name is not taken as an extension. With
// neither path, a fixed file name is used.
TEST(DiffImagePath, SitsBesideTheReportElseTheOutput) {
  EXPECT_EQ(DiffImagePath("out/report.json", "x.png"), "out/report.diff.png");
  EXPECT_EQ(DiffImagePath("", "shots/out.png"), "shots/out.diff.png");
  EXPECT_EQ(DiffImagePath("a.b/report", ""), "a.b/report.diff.png");
  EXPECT_EQ(DiffImagePath("", ""), "kavrin-check.diff.png");
}

// The texts carry a quote, a backslash, a tab, a newline and a control byte. They must come back
// unchanged after a round trip through the test parser, so FormatReport has to escape each one.
TEST(FormatReport, EscapesOutsideTextAndReadsBack) {
  CheckReportData data;
  data.pluginPath = "/p/\"odd\"\\lib.so";
  data.loaded = true;
  data.name = "Tab\there";
  data.log = {"line\nbreak", std::string("bell\x07")};
  // The violation has frame ranges 1–2 and 5–5, so firstFrame comes from the first range's start
  // and lastFrame from the last range's end.
  data.violations.push_back({"FFGL api violation: x", {{1, 2}, {5, 5}}, 3, {"A=1"}});
  const test::Json json = test::Json::Parse(FormatReport(data, kExitCheckFindings));
  EXPECT_EQ(json["plugin"]["path"].text, data.pluginPath);
  EXPECT_EQ(json["plugin"]["name"].text, data.name);
  EXPECT_EQ(json["log"][0].text, "line\nbreak");
  EXPECT_EQ(json["log"][1].text, std::string("bell\x07"));
  EXPECT_EQ(json["violations"][0]["firstFrame"].Int(), 1);
  EXPECT_EQ(json["violations"][0]["lastFrame"].Int(), 5);
  EXPECT_EQ(json["violations"][0]["frames"][1][0].Int(), 5);
  EXPECT_EQ(json["result"].text, "findings");
  // kExitCheckFindings appears in the report both as the text "findings" and as exit code 10.
  EXPECT_EQ(json["exitCode"].Int(), 10);
  // The crash prefix is the same text up to the crash's own members.
  const std::string prefix = FormatCrashPrefix(data, 4, {"A=2"});
  // The test appends a "code" member straight after the prefix, then closes the crash object and
  // the report. So the prefix must end inside "crash" where another member can follow. Frame 4 and
  // "A=2" come from the arguments, and the log written before the crash is kept.
  const test::Json completed = test::Json::Parse(prefix + "\"code\": 17}, \"result\": \"crashed\", \"exitCode\": 12}");
  EXPECT_EQ(completed["crash"]["frame"].Int(), 4);
  EXPECT_EQ(completed["crash"]["parameters"][0].text, "A=2");
  EXPECT_EQ(completed["log"][0].text, "line\nbreak");
}

}  // namespace
}  // namespace kavrin
