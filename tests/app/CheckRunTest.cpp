// The check run of the real binary with no X display: the example plugins' reports and pixels, the exit
// codes, -SetParameter for every parameter type, the comparison with a reference and a plugin crash's report.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/InputImage.h"
#include "tests/app/CheckRunJson.h"
#include "tests/app/PluginTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// The defaulted == compares all four channels. The stream operator below widens each channel to
// int, so gtest prints failed pixels as numbers rather than raw characters.
struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgba& p) {
  return out << "(" << int{p.r} << ", " << int{p.g} << ", " << int{p.b} << ", " << int{p.a} << ")";
}

// Each test gets its own fresh temporary folder. The report, images, HOME and log of every run it
// starts go there.
class CheckRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a writable
    // std::string whose buffer is passed in.
    std::string pattern = (fs::temp_directory_path() / "kavrin_check_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The folder is deleted only when the test passed, so a failing test leaves its reports and
    // images for inspection. Errors from the removal are ignored.
    if (!HasFailure()) fs::remove_all(folder_, ignored);
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Runs kavrin with the arguments and no display; its exit code.
  int Run(const std::vector<std::string>& arguments, const vorn::EnvironmentChanges& extra = {}) {
    // HOME and XDG_DATA_HOME point into the test folder. The run's log and any settings file
    // therefore land under data/, where the crash test reads log.html and the example test looks
    // for UserSettings.txt.
    vorn::EnvironmentChanges environment = {{"DISPLAY", std::nullopt},
                                            {"WAYLAND_DISPLAY", std::nullopt},
                                            {"HOME", folder_},
                                            {"XDG_DATA_HOME", Path("data")}};
    // extra carries per-test variables, such as the CHECK_FAULTS_CRASH_IN value the last test uses
    // to choose a faulting call.
    environment.insert(extra.begin(), extra.end());
    vorn::ChildProcess program(KAVRIN_BINARY, arguments, environment, folder_);
    EXPECT_TRUE(program.Started());
    // The output and errors are stored before the checks, so failure messages can show them. If
    // the program has not finished within 120 s, the code is empty and -1 comes back, which
    // matches no exit code the tests expect.
    const std::optional<int> code = program.WaitForExit(std::chrono::seconds(120));
    output_ = program.Output();
    errors_ = program.Errors();
    EXPECT_TRUE(code.has_value()) << "kavrin did not finish";
    return code.value_or(-1);
  }

  // Reads the whole report file. If it is absent or not a JSON object, the EXPECT records a
  // failure and the parsed value is still returned to the caller.
  test::Json Report(const std::string& name = "report.json") const {
    std::ifstream in(Path(name));
    std::stringstream text;
    text << in.rdbuf();
    const test::Json report = test::Json::Parse(text.str());
    EXPECT_EQ(report.kind, test::Json::Object) << "not a JSON object: " << text.str();
    return report;
  }

  // Writes width * height RGBA pixels with a row stride of width * 4. stbi_write_png returns 0 on
  // failure, which the EXPECT turns into a test failure.
  std::string WriteSolidPng(const std::string& name, int width, int height, Rgba colour) const {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {colour.r, colour.g, colour.b, colour.a});
    const std::string path = Path(name);
    EXPECT_NE(stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4), 0);
    return path;
  }

  // y is widened to size_t before multiplying by the width, so the byte offset is not computed in
  // 32 bits.
  static Rgba At(const DecodedImage& image, uint32_t x, uint32_t y) {
    const uint8_t* p = &image.rgba[(size_t{y} * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  std::string folder_;
  // output_ and errors_ hold only the most recent Run's streams; every call overwrites them.
  std::string output_;
  std::string errors_;
};

// The shipped plugins run clean and produce their own pixels: still red and white stripes from the
// gradient, an unchanged solid input from the pixelate effect, the second input from the crossfade at Mix 1.
TEST_F(CheckRunTest, ExamplePluginsReportCleanRunsAndTheirOwnPixels) {
  // The inputs are 40x20 while the run renders at 64x32. The pixel checks still expect the input
  // colour over the whole frame.
  const std::string green = WriteSolidPng("green.png", 40, 20, {0, 200, 0, 255});
  const std::string blue = WriteSolidPng("blue.png", 40, 20, {0, 0, 255, 255});
  struct Case {
    std::string plugin, name, id, type;
    std::vector<std::string> extra;
    size_t parameters;
  };
  // The last member is the number of entries expected in the report's "parameters" array for each
  // plugin.
  const std::vector<Case> cases = {
      {"KavrinGradient",
       "Kavrin Gradient",
       "KGRD",
       "Source",
       {"-SetParameter", "Speed=0", "-SetParameter", "Pattern=Stripes", "-SetParameter", "Red=1", "-SetParameter",
        "Green=0", "-SetParameter", "Blue=0", "-SetParameter", "Saturation=0", "-SetParameter", "Brightness=1"},
       10},
      {"KavrinPixelate", "Kavrin Pixelate", "KPIX", "Effect", {"-SetParameter", "Shape=Squares"}, 2},
      {"KavrinCrossfade", "Kavrin Crossfade", "KXFD", "Mixer", {"-SetParameter", "Mix=1"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    // Every plugin gets both inputs. The expected pixels below show which one each plugin's output
    // follows.
    std::vector<std::string> arguments = {"-SelectPlugin", test::ExamplePlugin(c.plugin),
                                          "-SelectInput1", green,
                                          "-SelectInput2", blue,
                                          "-CheckFrames",  "3",
                                          "-CheckSize",    "64x32",
                                          "-SaveOutput",   Path("out.png"),
                                          "-Report",       Path("report.json")};
    // The plugin-specific -SetParameter values go after the shared arguments.
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(Run(arguments), 0) << output_ << errors_;
    const test::Json report = Report();
    EXPECT_EQ(report["plugin"]["path"].text, test::ExamplePlugin(c.plugin));
    EXPECT_TRUE(report["plugin"]["loaded"].boolean);
    EXPECT_EQ(report["plugin"]["name"].text, c.name);
    EXPECT_EQ(report["plugin"]["uniqueId"].text.substr(0, 3), c.id.substr(0, 3));
    EXPECT_EQ(report["plugin"]["version"].text, "2.1");
    EXPECT_EQ(report["plugin"]["type"].text, c.type);
    EXPECT_EQ(report["size"]["width"].Int(), 64);
    EXPECT_EQ(report["size"]["height"].Int(), 32);
    EXPECT_EQ(report["frames"]["requested"].Int(), 3);
    EXPECT_EQ(report["frames"]["rendered"].Int(), 3);
    EXPECT_EQ(report["parameters"].Size(), c.parameters);
    EXPECT_EQ(report["violations"].Size(), 0u);
    EXPECT_EQ(report["problems"].Size(), 0u);
    EXPECT_EQ(report["debugMessages"].Size(), 0u);
    // There is one CPU timing sample per rendered frame, so three requested frames give three
    // samples, ordered min ≤ median ≤ max.
    EXPECT_EQ(report["timing"]["cpu"]["samples"].Int(), 3);
    EXPECT_LE(report["timing"]["cpu"]["minMs"].number, report["timing"]["cpu"]["medianMs"].number);
    EXPECT_LE(report["timing"]["cpu"]["medianMs"].number, report["timing"]["cpu"]["maxMs"].number);
    EXPECT_EQ(report["output"].text, Path("out.png"));
    // With no -CompareOutput and no crash, both members are JSON null rather than absent.
    EXPECT_TRUE(report["comparison"].IsNull());
    EXPECT_TRUE(report["crash"].IsNull());
    EXPECT_EQ(report["result"].text, "clean");
    EXPECT_EQ(report["exitCode"].Int(), 0);
    EXPECT_NE(output_.find("Result: clean (exit code 0)."), std::string::npos) << output_;

    const std::optional<DecodedImage> image = DecodeImageFile(Path("out.png"));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 64u);
    ASSERT_EQ(image->height, 32u);
    // Rows 0, 15 and 31 are the top, middle and bottom of the 32-row frame, and each row is
    // checked across all 64 columns.
    for (uint32_t y : {0u, 15u, 31u}) {
      for (uint32_t x = 0; x < 64; ++x) {
        Rgba expected{0, 200, 0, 255};
        if (c.plugin == "KavrinCrossfade") expected = {0, 0, 255, 255};
        // The stripes are 4 pixels wide. x 0–3 gives (x / 4) % 2 == 0, so red; x 4–7 gives 1, so
        // white; and so on across the row.
        if (c.plugin == "KavrinGradient") expected = (x / 4) % 2 ? Rgba{255, 255, 255, 255} : Rgba{255, 0, 0, 255};
        ASSERT_EQ(At(*image, x, y), expected) << x << ", " << y;
      }
    }
  }
  // Neither settings nor their folder's settings file: a check run reads and writes none.
  EXPECT_FALSE(fs::exists(Path("data/vavaro/Kavrin/UserSettings.txt")));
}

// Each kind of outcome has its own exit code: 0 clean, 10 findings, 11 not loadable, 12 crashed,
// 13 unusable. A report with the matching result text is written in every case, even for unusable
// arguments.
TEST_F(CheckRunTest, ExitCodesTellCleanFindingsUnloadableCrashedAndUnusableApart) {
  const std::string faults = test::TestPlugin("CheckFaults");
  const std::string grey = WriteSolidPng("grey.png", 16, 8, {10, 10, 10, 255});
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int code;
    const char* result;
  };
  // The crash case leaves Fault at the plugin's default. The crash test shows that as Fault=third,
  // failing on the third frame.
  const std::vector<Case> cases = {
      {"clean", {"-SelectPlugin", faults, "-SetParameter", "Fault=none"}, 0, "clean"},
      {"state violations",
       {"-SelectPlugin", test::TestPlugin("DirtyState"), "-SetParameter", "State=blend,cullFace"},
       10,
       "findings"},
      {"an OpenGL error",
       {"-SelectPlugin", faults, "-SetParameter", "Fault=none", "-SetParameter", "GL Error=on"},
       10,
       "findings"},
      {"image differences",
       {"-SelectPlugin", faults, "-SetParameter", "Fault=none", "-CompareOutput", grey},
       10,
       "findings"},
      {"no plugMain", {"-SelectPlugin", test::TestPlugin("NoPlugMain")}, 11, "not loadable"},
      {"no instance", {"-SelectPlugin", test::TestPlugin("NoInstance")}, 11, "not loadable"},
      {"a missing file", {"-SelectPlugin", Path("missing.so")}, 11, "not loadable"},
      {"a crash", {"-SelectPlugin", faults}, 12, "crashed"},
      {"a bad tolerance", {"-SelectPlugin", faults, "-Tolerance", "256"}, 13, "unusable"},
      {"a bad size", {"-SelectPlugin", faults, "-CheckSize", "64y32"}, 13, "unusable"},
      {"an unreadable reference",
       {"-SelectPlugin", faults, "-SetParameter", "Fault=none", "-CompareOutput", Path("missing.png")},
       13,
       "unusable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = c.arguments;
    // The shared arguments go after each case's own, so each case runs 4 frames at 16x8 and writes
    // report.json.
    arguments.insert(arguments.end(), {"-CheckFrames", "4", "-CheckSize", "16x8", "-Report", Path("report.json")});
    // A later -CheckSize wins, so the bad one must come last.
    if (std::string(c.what) == "a bad size") arguments.insert(arguments.end(), {"-CheckSize", "64y32"});
    // Removing the previous case's report means a run that writes none makes Report fail, rather
    // than reading stale results.
    fs::remove(Path("report.json"));
    EXPECT_EQ(Run(arguments), c.code) << output_ << errors_;
    const test::Json report = Report();
    EXPECT_EQ(report["result"].text, c.result);
    EXPECT_EQ(report["exitCode"].Int(), c.code);
  }
}

// With blending left on in all 12 frames, the violation is listed once. Its frames form one
// contiguous range, 1 to 12.
TEST_F(CheckRunTest, ViolationsNameTheirFramesAndTheSweepNamesTheValuesThatCausedThem) {
  // Blending left on in every frame, and every frame's log line.
  ASSERT_EQ(Run({"-SelectPlugin", test::TestPlugin("CheckFaults"), "-CheckFrames", "12", "-CheckSize", "8x8",
                 "-SetParameter", "Fault=none", "-SetParameter", "Leave Blend=1", "-Report", Path("report.json")}),
            10);
  test::Json report = Report();
  ASSERT_EQ(report["violations"].Size(), 1u);
  const test::Json& blend = report["violations"][0];
  EXPECT_EQ(blend["message"].text, "FFGL api violation: Plugin doesn't reset the blend mode.");
  EXPECT_EQ(blend["frameCount"].Int(), 12);
  EXPECT_EQ(blend["firstFrame"].Int(), 1);
  EXPECT_EQ(blend["lastFrame"].Int(), 12);
  EXPECT_EQ(blend["frames"].Size(), 1u);
  // firstParameters lists every parameter's value at the first failing frame, in parameter order.
  // Fault comes first, so Leave Blend is at index 1.
  EXPECT_EQ(blend["firstParameters"][1].text, "Leave Blend=1");
  // Each rendered frame adds one log line, numbered from 1.
  EXPECT_EQ(report["log"][0].text, "CheckFaults frame 1.");
  EXPECT_EQ(report["log"].Size(), 12u);

  // The sweep, one value a frame: Fault's four texts (1-4, none of them a fault), Leave Blend off and on (5, 6),
  // GL Error off and on (7, 8), Busy ms at 0, 10 and 20 (9-11), Grey at 0, 0.5 and 1 (12-14). Blending left on in
  // frame 6 stays on, as the check repairs nothing; the error is pending after frame 8 only.
  ASSERT_EQ(Run({"-SelectPlugin", test::TestPlugin("CheckFaults"), "-CheckFrames", "14", "-CheckSize", "8x8",
                 "-SetParameter", "Fault=none", "-SweepParameters", "-Report", Path("report.json")}),
            10)
      << output_;
  // The same report path is read again, now holding the sweep run's results.
  report = Report();
  EXPECT_TRUE(report["sweep"].boolean);
  ASSERT_EQ(report["violations"].Size(), 2u);
  const test::Json& left = report["violations"][0];
  EXPECT_EQ(left["message"].text, "FFGL api violation: Plugin doesn't reset the blend mode.");
  EXPECT_EQ(left["firstFrame"].Int(), 6);
  EXPECT_EQ(left["lastFrame"].Int(), 14);
  // At frame 6 every parameter is listed with the value it held then, not only the swept one.
  const std::vector<std::string> atSix = {"Fault=none", "Leave Blend=1", "GL Error=0", "Busy ms=0", "Grey=0.5"};
  ASSERT_EQ(left["firstParameters"].Size(), atSix.size());
  for (size_t i = 0; i < atSix.size(); ++i) EXPECT_EQ(left["firstParameters"][i].text, atSix[i]);
  const test::Json& error = report["violations"][1];
  EXPECT_EQ(error["message"].text, "OpenGL error: Invalid Enum");
  EXPECT_EQ(error["frames"].Size(), 1u);
  // A single-frame range is written as the same frame twice, [8, 8].
  EXPECT_EQ(error["frames"][0][0].Int(), 8);
  EXPECT_EQ(error["frames"][0][1].Int(), 8);
  EXPECT_EQ(error["firstParameters"][2].text, "GL Error=1");
  // The debug message of the error names the call it came from.
  ASSERT_GE(report["debugMessages"].Size(), 1u);
  // The debug message is grouped by frame like a violation. Its call text carries FFGL call code
  // 17, the code the crash test names as ProcessOpenGL.
  EXPECT_EQ(report["debugMessages"][0]["firstFrame"].Int(), 8);
  EXPECT_NE(report["debugMessages"][0]["call"].text.find("17"), std::string::npos);
  // Frame 11 busy-waits 20 ms inside the plugin.
  EXPECT_GE(report["timing"]["cpu"]["maxMs"].number, 20.0);
  // The console repeats the first failing values as -SetParameter arguments ready to paste into a
  // new run.
  EXPECT_NE(output_.find("First with: -SetParameter \"Fault=none\" -SetParameter \"Leave Blend=1\""), std::string::npos)
      << output_;

  // Too few frames for the sweep: said, and the check still runs.
  ASSERT_EQ(Run({"-SelectPlugin", test::TestPlugin("CheckFaults"), "-CheckFrames", "4", "-CheckSize", "8x8",
                 "-SetParameter", "Fault=none", "-SweepParameters", "-Report", Path("report.json")}),
            0);
  // The sweep needs 14 frames. In the 4 frames run, only Fault's four texts are reached, none of
  // which is a fault. So the run finds nothing and exits 0, with the shortfall reported as a
  // problem.
  EXPECT_EQ(Report()["problems"][0].text,
            "The sweep has 14 values but only 4 frames run; -CheckFrames 14 covers them all.");
}

// Booleans and events accept true/false and are reported as 1/0. The Caption value is split at its
// first '=' only, so "Hello = world" keeps its own '='. A parameter of an unknown type is still
// set and is reported with its raw type number.
TEST_F(CheckRunTest, SetParameterTakesEveryType) {
  const std::string image = Path("picture.png");
  ASSERT_EQ(Run({"-SelectPlugin", test::TestPlugin("AllParameterTypes"),
                 "-CheckFrames",  "2",
                 "-CheckSize",    "8x4",
                 "-SetParameter", "Enabled=false",
                 "-SetParameter", "Trigger=true",
                 "-SetParameter", "Red=1",
                 "-SetParameter", "Green=0.2",
                 "-SetParameter", "Blue=0",
                 "-SetParameter", "Alpha=1",
                 "-SetParameter", "Hue=0.25",
                 "-SetParameter", "Size=7.5",
                 "-SetParameter", "Mode=Full",
                 "-SetParameter", "Image=" + image,
                 "-SetParameter", "Caption=Hello = world",
                 "-SetParameter", "Unknown=3",
                 "-SetParameter", "Late Switch=1",
                 "-SaveOutput",   Path("out.png"),
                 "-Report",       Path("report.json")}),
            0)
      << output_;
  const test::Json report = Report();
  std::map<std::string, std::pair<std::string, std::string>> values;
  for (const test::Json& p : report["parameters"].items) values[p["name"].text] = {p["type"].text, p["value"].text};
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"Enabled", {"Boolean", "0"}},
      {"Trigger", {"Event", "1"}},
      {"Red", {"Red", "1"}},
      {"Green", {"Green", "0.2"}},
      {"Blue", {"Blue", "0"}},
      {"Alpha", {"Alpha", "1"}},
      {"Hue", {"Hue", "0.25"}},
      {"Size", {"Standard", "7.5"}},
      {"Mode", {"Option", "Full"}},
      {"Image", {"File", image}},
      {"Caption", {"Text", "Hello = world"}},
      {"Unknown", {"Type 13", "3"}},
      {"Late Switch", {"Boolean", "1"}},
  };
  for (const auto& [name, typeAndValue] : expected) EXPECT_EQ(values[name], typeAndValue) << name;
  // Even the unknown-type parameter raises no problem, so every value given here was accepted.
  EXPECT_EQ(report["problems"].Size(), 0u);
  EXPECT_EQ(report["frames"]["rendered"].Int(), 2);
  // The plugin clears to its RGBA group.
  const std::optional<DecodedImage> out = DecodeImageFile(Path("out.png"));
  ASSERT_TRUE(out);
  // The clear colour is the RGBA parameters scaled to bytes: Red 1 → 255, Green 0.2 → 51, Blue 0 →
  // 0, Alpha 1 → 255. It is checked at two opposite corners of the 8x4 frame.
  EXPECT_EQ(At(*out, 0, 0), (Rgba{255, 51, 0, 255}));
  EXPECT_EQ(At(*out, 7, 3), (Rgba{255, 51, 0, 255}));
}

// Grey=0.4 renders as 102 in each colour channel (0.4 × 255). A saved reference is changed by one
// pixel, then compared at several tolerances.
TEST_F(CheckRunTest, ComparisonCountsPixelsBeyondTheToleranceAndDrawsThem) {
  const std::vector<std::string> base = {"-SelectPlugin", test::TestPlugin("CheckFaults"),
                                         "-SetParameter", "Fault=none",
                                         "-SetParameter", "Grey=0.4",
                                         "-CheckFrames",  "2",
                                         "-CheckSize",    "16x8"};
  std::vector<std::string> save = base;
  save.insert(save.end(), {"-SaveOutput", Path("reference.png")});
  ASSERT_EQ(Run(save), 0) << output_;
  std::optional<DecodedImage> reference = DecodeImageFile(Path("reference.png"));
  ASSERT_TRUE(reference);
  ASSERT_EQ(At(*reference, 5, 3), (Rgba{102, 102, 102, 255}));
  // One pixel three steps off in green.
  reference->rgba[(3 * 16 + 5) * 4 + 1] += 3;
  ASSERT_NE(stbi_write_png(Path("changed.png").c_str(), 16, 8, 4, reference->rgba.data(), 16 * 4), 0);

  struct Case {
    const char* tolerance;
    int code;
    int differing;
  };
  // The green difference is 3. Tolerance 2 counts it and exits 10, tolerance 3 lets it pass and
  // exits 0, and tolerance 0 counts it again. The difference image is written in every case, even
  // when no pixel differs.
  for (const Case& c : {Case{"2", 10, 1}, Case{"3", 0, 0}, Case{"0", 10, 1}}) {
    SCOPED_TRACE(c.tolerance);
    std::vector<std::string> compare = base;
    compare.insert(compare.end(),
                   {"-CompareOutput", Path("changed.png"), "-Tolerance", c.tolerance, "-Report", Path("check.json")});
    EXPECT_EQ(Run(compare), c.code) << output_;
    const test::Json report = Report("check.json");
    const test::Json& comparison = report["comparison"];
    EXPECT_EQ(comparison["reference"].text, Path("changed.png"));
    EXPECT_EQ(comparison["tolerance"].Int(), std::stoi(c.tolerance));
    EXPECT_TRUE(comparison["sizeMatches"].boolean);
    EXPECT_EQ(comparison["differingPixels"].Int(), c.differing);
    // The difference image is named from the report path, check.json becoming check.diff.png.
    EXPECT_EQ(comparison["diffImage"].text, Path("check.diff.png"));
    const std::optional<DecodedImage> diff = DecodeImageFile(Path("check.diff.png"));
    ASSERT_TRUE(diff);
    // An unchanged pixel of 102 is drawn as grey 34 in the difference image, and a counted one in
    // magenta.
    EXPECT_EQ(At(*diff, 5, 3), c.differing ? (Rgba{255, 0, 255, 255}) : (Rgba{34, 34, 34, 255}));
    EXPECT_EQ(At(*diff, 6, 3), (Rgba{34, 34, 34, 255}));
  }

  // Another size is a difference of its own.
  std::vector<std::string> other = base;
  // The later -CheckSize 8x8 replaces the base 16x8, so the output no longer matches the 16x8
  // reference. That alone makes the run exit 10.
  other.insert(other.end(),
               {"-CheckSize", "8x8", "-CompareOutput", Path("reference.png"), "-Report", Path("check.json")});
  EXPECT_EQ(Run(other), 10);
  EXPECT_FALSE(Report("check.json")["comparison"]["sizeMatches"].boolean);
}

// Without Fault=none, the plugin renders two frames and faults in the third frame's ProcessOpenGL
// call. The headline is expected on the error stream, in the log file and, field by field, in the
// report.
TEST_F(CheckRunTest, ACrashNamesThePluginTheCallAndABacktraceInTheLogTheConsoleAndTheReport) {
  const std::string plugin = test::TestPlugin("CheckFaults");
  ASSERT_EQ(Run({"-SelectPlugin", plugin, "-CheckFrames", "10", "-CheckSize", "8x8", "-Report", Path("report.json")}),
            12);
  const std::string headline = "Plugin '" + plugin + "' crashed with SIGSEGV in FFGL call code 17 (ProcessOpenGL)";
  EXPECT_NE(errors_.find(headline), std::string::npos) << errors_;
  EXPECT_NE(errors_.find("libCheckFaults.so("), std::string::npos) << errors_;

  // The log is written under XDG_DATA_HOME, which Run points at data/ in the test folder.
  std::ifstream in(Path("data/vavaro/Kavrin/log.html"));
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find(headline), std::string::npos);
  EXPECT_NE(log.str().find("<span >    "), std::string::npos);
  // The frames before the crash were logged as usual.
  EXPECT_NE(log.str().find("CheckFaults frame 2."), std::string::npos);

  const test::Json report = Report();
  EXPECT_EQ(report["result"].text, "crashed");
  EXPECT_EQ(report["exitCode"].Int(), 12);
  EXPECT_EQ(report["plugin"]["name"].text, "CheckFaults");
  EXPECT_EQ(report["frames"]["rendered"].Int(), 2);
  // Only the two completed frames added log lines before the crash.
  EXPECT_EQ(report["log"].Size(), 2u);
  const test::Json& crash = report["crash"];
  EXPECT_EQ(crash["plugin"].text, plugin);
  EXPECT_EQ(crash["signal"].text, "SIGSEGV");
  EXPECT_EQ(crash["code"].Int(), 17);
  EXPECT_EQ(crash["call"].text, "ProcessOpenGL");
  // A crash during rendering has a nonzero instance, unlike the calls made without one in the next
  // test.
  EXPECT_GT(crash["instance"].number, 0.0);
  EXPECT_EQ(crash["frame"].Int(), 3);
  EXPECT_EQ(crash["parameters"][0].text, "Fault=third");
  // The backtrace passes if any of its lines lies in the plugin's library.
  bool pluginFrame = false;
  for (const test::Json& line : crash["backtrace"].items)
    pluginFrame = pluginFrame || line.text.find("libCheckFaults.so(") != std::string::npos;
  EXPECT_TRUE(pluginFrame);
}

// Calls made without an instance (the library's description, its initialisation, the parameter queries) are
// plugin code too: a fault in one is reported with its call and instance 0.
TEST_F(CheckRunTest, ACrashInACallWithoutAnInstanceIsReportedWithThatCall) {
  const std::string plugin = test::TestPlugin("CheckFaults");
  struct Case {
    const char* code;
    const char* call;
  };
  // CHECK_FAULTS_CRASH_IN chooses the FFGL call code at which the plugin faults. Each code is
  // paired with the call name the headline must give.
  for (const Case& c : {Case{"0", "GetInfo"}, Case{"34", "Initialise"}, Case{"5", "GetParameterName"}}) {
    SCOPED_TRACE(c.call);
    fs::remove(Path("report.json"));
    EXPECT_EQ(Run({"-SelectPlugin", plugin, "-SetParameter", "Fault=none", "-CheckFrames", "2", "-CheckSize", "8x8",
                   "-Report", Path("report.json")},
                  {{"CHECK_FAULTS_CRASH_IN", c.code}}),
              12)
        << output_ << errors_;
    EXPECT_NE(errors_.find("Plugin '" + plugin + "' crashed with SIGSEGV in FFGL call code " + c.code + " (" + c.call +
                           "), instance 0."),
              std::string::npos)
        << errors_;
    const test::Json report = Report();
    EXPECT_EQ(report["result"].text, "crashed");
    EXPECT_EQ(report["exitCode"].Int(), 12);
    // These calls come before any frame, so no frame is rendered and the report still carries the
    // crash.
    EXPECT_EQ(report["frames"]["rendered"].Int(), 0);
    EXPECT_EQ(report["crash"]["plugin"].text, plugin);
    EXPECT_EQ(report["crash"]["code"].Int(), std::stoi(c.code));
    EXPECT_EQ(report["crash"]["call"].text, c.call);
    EXPECT_EQ(report["crash"]["instance"].Int(), 0);
  }
}

}  // namespace
}  // namespace kavrin
