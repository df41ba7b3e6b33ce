// The ends a plugin or the machine can force on the real binary: a plugin call that never returns, a plugin
// that calls exit(), and the stop signals; in a check run (headless) and in a window run (the tests' Xvfb).
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/app/CheckRunJson.h"
#include "tests/app/KavrinProgram.h"
#include "tests/app/PluginTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so Log() can
// be polled before the binary has written its log.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs the real binary as a child process in a fresh temporary folder, with no display so every
// run is a headless check run.
class CheckRunEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, which is why the pattern is a writable
    // string whose data() is handed over and then kept as folder_.
    std::string pattern = (fs::temp_directory_path() / "kavrin_end_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // A failed test keeps its folder, with the log, the settings and report.json, for inspection;
    // errors while removing are ignored.
    if (!HasFailure()) fs::remove_all(folder_, ignored);
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  // The path follows from XDG_DATA_HOME being set to Path("data") in Start.
  std::string Log() const { return ReadText(Path("data/vavaro/Kavrin/log.html")); }

  void Start(const std::vector<std::string>& arguments, const vorn::EnvironmentChanges& extra = {}) {
    // Removing DISPLAY and WAYLAND_DISPLAY leaves the binary no window to open; HOME and
    // XDG_DATA_HOME keep its settings and log inside the test folder.
    vorn::EnvironmentChanges environment = {{"DISPLAY", std::nullopt},
                                            {"WAYLAND_DISPLAY", std::nullopt},
                                            {"HOME", folder_},
                                            {"XDG_DATA_HOME", Path("data")}};
    environment.insert(extra.begin(), extra.end());
    // Each Start replaces program_, so a test that calls Run twice waits on and reads only the
    // second child.
    program_ = std::make_unique<vorn::ChildProcess>(KAVRIN_BINARY, arguments, environment, folder_);
    // A fatal assertion here only leaves Start, so callers that must stop the test wrap Start in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(program_->Started());
  }
  // The exit code; -1 (after a failure) when it did not end in time or ended by a signal.
  int Wait(std::chrono::seconds limit = 120s) {
    const std::optional<int> code = program_->WaitForExit(limit);
    output_ = program_->Output();
    errors_ = program_->Errors();
    EXPECT_TRUE(code.has_value()) << "kavrin did not finish";
    // A run ended by a signal fails the test: the exit codes 130 and 143 expected below must come
    // from Kavrin exiting by itself after catching the signal.
    EXPECT_FALSE(program_->TerminatingSignal().has_value()) << "ended by signal " << *program_->TerminatingSignal();
    return code.value_or(-1);
  }
  int Run(const std::vector<std::string>& arguments, const vorn::EnvironmentChanges& extra = {}) {
    Start(arguments, extra);
    return Wait();
  }
  // A missing or malformed report fails through EXPECT and not ASSERT, so the field checks that
  // follow still run and report what they find.
  test::Json Report() const {
    const std::string text = ReadText(Path("report.json"));
    const test::Json report = test::Json::Parse(text);
    EXPECT_EQ(report.kind, test::Json::Object) << "not a JSON object: " << text;
    return report;
  }

  std::string folder_;
  std::unique_ptr<vorn::ChildProcess> program_;
  std::string output_;
  std::string errors_;
};

// A call that never returns ends the run after the limit, whether it is a frame's call or a query made while
// the plugin is loaded: the report and the summary name the call, its frame and the values it had.
TEST_F(CheckRunEndTest, ACallThatNeverReturnsEndsTheRunAsHungNamingTheCall) {
  const std::string plugin = test::TestPlugin("Workload");
  // Actions=hang:3 makes the third frame's ProcessOpenGL call never return; with a 1 s limit the
  // run ends with exit code 14.
  ASSERT_EQ(Run({"-SelectPlugin", plugin, "-SetParameter", "Actions=hang:3", "-CheckFrames", "10", "-CheckSize", "8x8",
                 "-CallTimeout", "1", "-Report", Path("report.json")}),
            14)
      << output_ << errors_;
  const std::string message =
      "Plugin '" + plugin + "' hung: FFGL call code 17 (ProcessOpenGL), instance ";
  EXPECT_TRUE(Contains(output_, message)) << output_;
  EXPECT_TRUE(Contains(output_, ", frame 3 has not returned within 1 s.")) << output_;
  EXPECT_TRUE(Contains(output_, "Parameters at that call: -SetParameter \"Actions=hang:3\"")) << output_;
  EXPECT_TRUE(Contains(output_, "Result: hung (exit code 14).")) << output_;
  EXPECT_TRUE(Contains(Log(), message)) << Log();

  const test::Json report = Report();
  EXPECT_EQ(report["result"].text, "hung");
  EXPECT_EQ(report["exitCode"].Int(), 14);
  EXPECT_EQ(report["plugin"]["name"].text, "Workload");
  // Two frames: frames 1 and 2 returned and frame 3 is the one that hung.
  EXPECT_EQ(report["frames"]["rendered"].Int(), 2);
  const test::Json& crash = report["crash"];
  EXPECT_EQ(crash["fault"].text, "hung");
  EXPECT_TRUE(crash["signal"].IsNull());
  EXPECT_EQ(crash["plugin"].text, plugin);
  EXPECT_EQ(crash["code"].Int(), 17);
  EXPECT_EQ(crash["call"].text, "ProcessOpenGL");
  // A created instance has a nonzero number; the loading case below hangs before any instance
  // exists and reports 0.
  EXPECT_GT(crash["instance"].number, 0.0);
  EXPECT_EQ(crash["frame"].Int(), 3);
  EXPECT_EQ(crash["timeoutSeconds"].number, 1.0);
  ASSERT_EQ(crash["parameters"].Size(), 1u);
  EXPECT_EQ(crash["parameters"][0].text, "Actions=hang:3");

  // GetParameterName (code 5) during loading, on the main thread, with half a second.
  fs::remove(Path("report.json"));
  // The first run's report was removed just above, so Report() can only read the file this run
  // writes.
  ASSERT_EQ(Run({"-SelectPlugin", plugin, "-CheckFrames", "2", "-CheckSize", "8x8", "-CallTimeout", "0.5", "-Report",
                 Path("report.json")},
                {{"WORKLOAD_HANG_IN", "5"}}),
            14)
      << output_ << errors_;
  EXPECT_TRUE(Contains(output_, "Plugin '" + plugin +
                                    "' hung: FFGL call code 5 (GetParameterName), instance 0 has not returned "
                                    "within 0.5 s."))
      << output_;
  const test::Json loading = Report();
  EXPECT_EQ(loading["result"].text, "hung");
  EXPECT_EQ(loading["exitCode"].Int(), 14);
  // No frame rendered, because the run hung while the plugin was still loading.
  EXPECT_EQ(loading["frames"]["rendered"].Int(), 0);
  EXPECT_EQ(loading["crash"]["call"].text, "GetParameterName");
  EXPECT_EQ(loading["crash"]["instance"].Int(), 0);
  EXPECT_EQ(loading["crash"]["frame"].Int(), 0);
}

// A plugin frame slower than the limit is no hang while it returns within it; a limit of 0 watches nothing.
TEST_F(CheckRunEndTest, SlowCallsWithinTheLimitAndNoLimitRunToTheEnd) {
  const std::string plugin = test::TestPlugin("Workload");
  // Each frame busy-waits for 300 ms, well inside the 2 s limit, so all three frames finish and
  // the run exits 0.
  EXPECT_EQ(Run({"-SelectPlugin", plugin, "-SetParameter", "Actions=busy:300", "-CheckFrames", "3", "-CheckSize", "8x8",
                 "-CallTimeout", "2"}),
            0)
      << output_ << errors_;
  // The same slow frames with a limit of 0: nothing watches the calls and the run still ends
  // normally.
  EXPECT_EQ(Run({"-SelectPlugin", plugin, "-SetParameter", "Actions=busy:300", "-CheckFrames", "3", "-CheckSize", "8x8",
                 "-CallTimeout", "0"}),
            0)
      << output_ << errors_;
}

TEST_F(CheckRunEndTest, ACallTimeoutThatIsNoNumberOfSecondsIsUnusable) {
  // Each value fails in its own way: abc and 1s are not plain numbers, -1 lies below 0, nan and
  // inf are not finite, 86401 is one second past a day, and the empty string holds no number; each
  // gives exit code 13.
  for (const char* value : {"abc", "-1", "nan", "inf", "86401", "1s", ""}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(Run({"-SelectPlugin", test::TestPlugin("Workload"), "-CheckFrames", "2", "-CallTimeout", value}), 13);
    EXPECT_TRUE(Contains(output_, std::string("-CallTimeout needs a number of seconds from 0 to 86400 (0: no "
                                              "limit), not '") +
                                      value + "'."))
        << output_;
  }
}

TEST_F(CheckRunEndTest, ExitInsideAPluginCallIsAPluginFaultNamingTheCallAndFrame) {
  const std::string plugin = test::TestPlugin("Workload");
  // Actions=exit:2 makes the plugin call exit(3) in frame 2, which Kavrin reports as a crash with
  // its own exit code 12.
  ASSERT_EQ(Run({"-SelectPlugin", plugin, "-SetParameter", "Actions=exit:2", "-CheckFrames", "5", "-CheckSize", "8x8",
                 "-Report", Path("report.json")}),
            12)
      << output_ << errors_;
  const std::string headline = "Plugin '" + plugin + "' called exit(3) in FFGL call code 17 (ProcessOpenGL), instance ";
  // This headline is written to standard error together with a backtrace, not to standard output.
  EXPECT_TRUE(Contains(errors_, headline)) << errors_;
  EXPECT_TRUE(Contains(errors_, ", frame 2. Backtrace:")) << errors_;
  EXPECT_TRUE(Contains(Log(), headline)) << Log();
  const test::Json report = Report();
  EXPECT_EQ(report["result"].text, "crashed");
  EXPECT_EQ(report["exitCode"].Int(), 12);
  EXPECT_EQ(report["crash"]["fault"].text, "called exit(3)");
  EXPECT_EQ(report["crash"]["call"].text, "ProcessOpenGL");
  EXPECT_EQ(report["crash"]["frame"].Int(), 2);
  // Only frame 1 finished before frame 2's call exited.
  EXPECT_EQ(report["frames"]["rendered"].Int(), 1);
}

TEST_F(CheckRunEndTest, SigintMidRunCompletesTheReportAsInterrupted) {
  // The frame count is far larger than the test will wait for, so the run is certainly still going
  // when SIGINT arrives.
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", test::TestPlugin("CheckFaults"), "-SetParameter", "Fault=none",
                                 "-CheckFrames", "10000000", "-CheckSize", "8x8", "-Report", Path("report.json")}));
  // The signal is sent only after frame 3 is logged, so the report has at least three rendered
  // frames to record.
  ASSERT_TRUE(vorn::WaitUntil([&] { return Contains(Log(), "CheckFaults frame 3."); }, 60s)) << Log();
  ASSERT_EQ(kill(program_->Pid(), SIGINT), 0);
  // 130 is 128 plus SIGINT's number 2, the code Kavrin exits with after handling the signal.
  ASSERT_EQ(Wait(60s), 130) << output_ << errors_;
  EXPECT_TRUE(Contains(output_, "The run was interrupted by SIGINT after ")) << output_;
  EXPECT_TRUE(Contains(output_, "Result: interrupted (exit code 130).")) << output_;
  const test::Json report = Report();
  EXPECT_EQ(report["result"].text, "interrupted");
  EXPECT_EQ(report["exitCode"].Int(), 130);
  // No call was stuck when the signal came, so nothing is named as a crash; compare the SIGTERM
  // test below.
  EXPECT_TRUE(report["crash"].IsNull());
  EXPECT_GE(report["frames"]["rendered"].Int(), 3);
  EXPECT_EQ(report["frames"]["requested"].Int(), 10000000);
}

// A signal while a call is stuck (and far from its limit) still ends the run soon, naming the call.
TEST_F(CheckRunEndTest, SigtermWhileACallIsStuckEndsTheRunInterruptedNamingTheCall) {
  // The plugin creates the mark file once its second frame's call starts hanging; the 600 s limit
  // ensures the signal, not the timeout, ends the run.
  const std::string mark = Path("hanging");
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", test::TestPlugin("Workload"), "-SetParameter",
                                 "Actions=hang:2,hangMark:" + mark, "-CheckFrames", "10", "-CheckSize", "8x8",
                                 "-CallTimeout", "600", "-Report", Path("report.json")}));
  ASSERT_TRUE(vorn::WaitUntil([&] { return fs::exists(mark); }, 60s));
  ASSERT_EQ(kill(program_->Pid(), SIGTERM), 0);
  // 143 is 128 plus SIGTERM's number 15; the run ends promptly even though the stuck call never
  // returns.
  ASSERT_EQ(Wait(60s), 143) << output_ << errors_;
  EXPECT_TRUE(Contains(output_, "Result: interrupted (exit code 143).")) << output_;
  const test::Json report = Report();
  EXPECT_EQ(report["result"].text, "interrupted");
  EXPECT_EQ(report["exitCode"].Int(), 143);
  EXPECT_EQ(report["crash"]["call"].text, "ProcessOpenGL");
  // The interrupted report still names the stuck call and its frame.
  EXPECT_EQ(report["crash"]["frame"].Int(), 2);
}

// Runs Kavrin with a window on the tests' X server, where the test reads the window title and
// captures the screen.
class WindowEndTest : public test::KavrinProgramTest {
 protected:
  // The Workload plugin clears to blue beside the panel once it runs.
  bool WaitForBlue() {
    return WaitForScreen([](const test::Screen& s) { return FindColourBox(s, test::Rgb(0, 0, 255)).has_value(); },
                         "the plugin's blue");
  }
  int WaitForExit() {
    const std::optional<int> code = program_->WaitForExit(60s);
    EXPECT_TRUE(code.has_value()) << "still running";
    EXPECT_FALSE(program_->TerminatingSignal().has_value()) << "ended by signal " << *program_->TerminatingSignal();
    return code.value_or(-1);
  }
};

// The window goes on answering while the render thread is stuck: its title names the call, and Escape or the
// close button ends Kavrin with the settings saved.
TEST_F(WindowEndTest, AStuckCallShowsInTheTitleAndTheWindowStillEndsKavrin) {
  const std::string plugin = test::TestPlugin("Workload");
  // The same stuck call is ended once with Escape and once with the window manager's close
  // message.
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "close button");
    const std::string trigger = Folder() + "/hang-now";
    // Removing the trigger and the settings makes each pass start from nothing, with no hang left
    // over from the pass before.
    fs::remove(trigger);
    fs::remove(SettingsPath());
    // The preset Actions text makes the plugin hang once the trigger file exists; the Inputs line
    // is checked after exit to show that the saved settings keep it.
    WriteSettings("KWRK::Actions(T)=hangOnFile:" + trigger + "\nInputs(OS)=false\n");
    ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", plugin, "-CallTimeout", "1"}));
    ASSERT_TRUE(WaitForBlue());
    // The plain title before the hang shows that the later change comes from the stuck call.
    EXPECT_EQ(x_.WindowName(window_), "Kavrin");
    std::ofstream(trigger).put('x');
    const std::string title = "Kavrin - the plugin is not responding in ProcessOpenGL (FFGL call code 17), frame ";
    std::string shown;
    EXPECT_TRUE(vorn::WaitUntil(
        [&] {
          shown = x_.WindowName(window_);
          // A prefix test, because the frame number that ends the title differs between runs.
          return shown.rfind(title, 0) == 0;
        },
        30s))
        << "title: " << shown;
    if (escape)
      x_.PressKey(window_, XK_Escape);
    else
      x_.SendDeleteWindow(window_);
    // Exit code 14, the same as a hung check run, although the user ended it.
    EXPECT_EQ(WaitForExit(), 14) << program_->Output() << program_->Errors();
    const std::string settings = SettingsText();
    // The settings are written even though the render thread never came back from its call.
    EXPECT_TRUE(Contains(settings, "loadedPlugin=" + plugin + "\n")) << settings;
    EXPECT_TRUE(Contains(settings, "KWRK::Actions(T)=hangOnFile:" + trigger + "\n")) << settings;
    EXPECT_TRUE(Contains(settings, "\nInputs(OS)=false\n")) << settings;
    EXPECT_TRUE(Contains(LogText(), "' hung: FFGL call code 17 (ProcessOpenGL), instance ")) << LogText();
    EXPECT_TRUE(Contains(LogText(), "Kavrin ends with exit code 14")) << LogText();
  }
}

// A call that comes back after the limit (a breakpoint, a long load) gives the window its title back, and
// Kavrin ends as usual.
TEST_F(WindowEndTest, ACallThatReturnsAfterTheLimitGivesTheTitleBack) {
  const std::string wait = Folder() + "/wait";
  // waitWhileFile makes the frame's call block for as long as the file exists; the 0.5 s limit
  // lets the title change quickly.
  WriteSettings("KWRK::Actions(T)=waitWhileFile:" + wait + "\n");
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", test::TestPlugin("Workload"), "-CallTimeout", "0.5"}));
  ASSERT_TRUE(WaitForBlue());
  std::ofstream(wait).put('x');
  std::string shown;
  EXPECT_TRUE(vorn::WaitUntil(
      [&] {
        shown = x_.WindowName(window_);
        return shown.rfind("Kavrin - the plugin is not responding in ProcessOpenGL", 0) == 0;
      },
      30s))
      << "title: " << shown;
  // Removing the file lets the blocked call return, which should bring back the plain title and
  // the log line below.
  fs::remove(wait);
  // The assignment inside the lambda keeps the last title seen, for the failure message.
  EXPECT_TRUE(vorn::WaitUntil([&] { return (shown = x_.WindowName(window_)) == "Kavrin"; }, 30s)) << "title: " << shown;
  EXPECT_TRUE(Contains(LogText(), "The plugin call returned after all.")) << LogText();
  // A normal quit after recovery shows that the late return left Kavrin able to end as usual.
  QuitWithEscape();
}

// exit() in a frame: exit code 12 with the call and frame in the log; the settings file stays as it was
// saved before.
TEST_F(WindowEndTest, ExitInsideAPluginCallKeepsTheSavedSettings) {
  const std::string plugin = test::TestPlugin("Workload");
  const std::string trigger = Folder() + "/exit-now";
  WriteSettings("KWRK::Actions(T)=exitOnFile:" + trigger + "\n");
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", plugin}));
  ASSERT_TRUE(WaitForBlue());
  // The snapshot is taken once the plugin draws, when loadedPlugin has already been saved; the
  // exit inside the call must leave this file exactly as it is.
  const std::string saved = SettingsText();
  ASSERT_TRUE(Contains(saved, "loadedPlugin=" + plugin + "\n")) << saved;
  std::ofstream(trigger).put('x');
  // Exit code 12, as for exit() inside a call in a check run.
  EXPECT_EQ(WaitForExit(), 12) << program_->Output() << program_->Errors();
  EXPECT_EQ(SettingsText(), saved);
  EXPECT_TRUE(Contains(LogText(), "Plugin '" + plugin + "' called exit(3) in FFGL call code 17 (ProcessOpenGL)"))
      << LogText();
  EXPECT_TRUE(Contains(program_->Errors(), "called exit(3) in FFGL call code 17 (ProcessOpenGL)"))
      << program_->Errors();
}

// SIGTERM right after a drag: the value still pending behind the throttled save is written, exit 143.
TEST_F(WindowEndTest, SigtermSavesTheLastValueAsTheCloseButtonDoes) {
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", ExamplePlugin("KavrinCrossfade")}));
  std::optional<test::Box> grab;
  ASSERT_TRUE(WaitForScreen(
      [&](const test::Screen& s) {
        grab = FindSliderGrab(s);
        return grab.has_value();
      },
      "the Mix slider"));
  const test::Box frame = SliderFrame(Capture(), *grab);
  // The drag ends 40 pixels past the slider frame's right edge, so the grab settles at the right
  // end and Mix at its maximum.
  x_.Drag(window_, grab->CentreX(), grab->CentreY(), frame.right + 40, grab->CentreY(), 20, 500ms);
  ASSERT_TRUE(WaitForScreen(
      [&](const test::Screen& s) {
        const std::optional<test::Box> moved = FindSliderGrab(s);
        // Three pixels of tolerance for where the grab is drawn at the end.
        return moved && moved->right >= frame.right - 3;
      },
      "the grab at the slider's right end"));
  // SIGTERM is sent straight after the drag, while the last value may still wait behind the
  // throttled save; the 1.000 below must therefore be written on the way out.
  ASSERT_EQ(kill(program_->Pid(), SIGTERM), 0);
  EXPECT_EQ(WaitForExit(), 143) << program_->Output() << program_->Errors();
  EXPECT_TRUE(Contains(SettingsText(), "\nKXFD::Mix(F)=1.000\n")) << SettingsText();
  EXPECT_TRUE(Contains(LogText(), "Stopping on SIGTERM.")) << LogText();
}

}  // namespace
}  // namespace kavrin
