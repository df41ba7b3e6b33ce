// The crash handler in a forked copy of the test: a fault inside a marked plugin call ends the process with
// code 12 after naming the plugin, the call and a backtrace, and completes the report; a fault outside one
// keeps the system's default action.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/CrashReport.h"
#include "app/CurrentPluginCall.h"
#include "tests/app/CheckRunJson.h"

namespace kavrin {
namespace {

// Through a volatile pointer, so the compiler keeps the fault; the undefined-behaviour sanitizer must let
// the fault happen rather than stop at it.
__attribute__((no_sanitize("undefined"))) void WriteThroughNull() {
  // Runs each crash in a child process through EXPECT_EXIT. The child installs the crash handler
  // with a log path, may name a report file and the start of its JSON, opens PluginCallMarker
  // scopes and then faults. Inside a live marker the handler prints the plugin, the call code and
  // name, the instance and a backtrace. It also appends the line to the log, completes the JSON
  // report and exits with kExitPluginCrashed. After a marker's scope ends, a fault gets the
  // signal's default action; WriteThroughNull here provides the segmentation fault.
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named by the process id, and the log starts as "<pre>\n" so the test can tell
    // appended lines from what was already there.
    folder_ = (std::filesystem::temp_directory_path() / ("kavrin_crash_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ + "/log.html") << "<pre>\n";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Reads the whole file into a string; a missing file gives an empty one.
  std::string Read(const std::string& name) const {
    std::ifstream in(folder_ + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string folder_;
};

TEST_F(CrashReportTest, AFaultInsideAPluginCallIsReportedAndEndsWithTwelve) {
  const std::string log = folder_ + "/log.html";
  const std::string report = folder_ + "/report.json";
  struct Case {
    const char* name;
    void (*fault)();
    const char* signal;
  };
  // Three ways to fault, each named by its signal: a write through null, an abort and a raised
  // SIGFPE.
  const Case cases[] = {
      {"null write", WriteThroughNull, "SIGSEGV"},
      {"abort", [] { std::abort(); }, "SIGABRT"},
      {"raised SIGFPE", [] { std::raise(SIGFPE); }, "SIGFPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The block runs in a child; the parent checks the exit code and matches stderr against the
    // pattern, in which dots and parentheses are escaped.
    EXPECT_EXIT(
        {
          InstallCrashHandler(log);
          SetCrashReportFile(report);
          PublishCrashReportPrefix("{\n  \"frames\": 4,\n  \"crash\": {\"frame\": 3, ");
          PluginCallMarker marker("/plugins/libBroken.so", 17, 42);
          c.fault();
        },
        ::testing::ExitedWithCode(kExitPluginCrashed),
        std::string("Plugin '/plugins/libBroken\\.so' crashed with ") + c.signal +
            " in FFGL call code 17 \\(ProcessOpenGL\\), instance 42\\. Backtrace:\n.*app_tests");

    const test::Json json = test::Json::Parse(Read("report.json"));
    EXPECT_EQ(json["frames"].Int(), 4);
    EXPECT_EQ(json["crash"]["frame"].Int(), 3);
    EXPECT_EQ(json["crash"]["plugin"].text, "/plugins/libBroken.so");
    EXPECT_EQ(json["crash"]["signal"].text, c.signal);
    EXPECT_EQ(json["crash"]["code"].Int(), 17);
    EXPECT_EQ(json["crash"]["instance"].Int(), 42);
    EXPECT_GT(json["crash"]["backtrace"].Size(), 2u);
    EXPECT_EQ(json["result"].text, "crashed");
    EXPECT_EQ(json["exitCode"].Int(), 12);
  }
  // Appended to the log, once per crash, after what was there.
  const std::string text = Read("log.html");
  // rfind at position 0 checks that the log still begins with the text SetUp put there.
  EXPECT_EQ(text.rfind("<pre>\n", 0), 0u);
  EXPECT_NE(text.find("<span  style=\"color:#FF0000;\" >ERROR: </span><span >Plugin '/plugins/libBroken.so' crashed "
                      "with SIGABRT in FFGL call code 17 (ProcessOpenGL), instance 42. Backtrace:</span>"),
            std::string::npos)
      << text;
}

TEST_F(CrashReportTest, TheInnermostCallIsNamedAndAnEndedCallNoLonger) {
  // Marker 23 ends with its block before the fault, and the innermost live marker is code 9,
  // opened after it, so that call is named instead of 18.
  EXPECT_EXIT(
      {
        InstallCrashHandler({});
        PluginCallMarker outer("/plugins/a.so", 18, 0);
        { PluginCallMarker inner("/plugins/a.so", 23, 7); }
        PluginCallMarker inner("/plugins/a.so", 9, 7);
        WriteThroughNull();
      },
      ::testing::ExitedWithCode(kExitPluginCrashed), "call code 9 \\(GetParameter\\), instance 7");
}

TEST_F(CrashReportTest, AFaultOfTheHostKeepsTheDefaultAction) {
  // A marker whose scope has ended leaves the fault to the host, so the child dies of SIGSEGV; an
  // abort with no marker at all dies of SIGABRT.
  EXPECT_EXIT(
      {
        InstallCrashHandler(folder_ + "/log.html");
        { PluginCallMarker ended("/plugins/a.so", 17, 1); }
        WriteThroughNull();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EXIT(
      {
        InstallCrashHandler({});
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  // Neither host fault wrote anything to the log.
  EXPECT_EQ(Read("log.html"), "<pre>\n");
}

// EndWithPluginFault ends the run as a plugin crash with a text in place of a signal; the frame
// from SetPluginFrame is added to the message as "frame 2".
TEST_F(CrashReportTest, AFaultThatIsNoSignalNamesItsCallAndFrame) {
  const std::string report = folder_ + "/report.json";
  EXPECT_EXIT(
      {
        InstallCrashHandler(folder_ + "/log.html");
        SetCrashReportFile(report);
        PublishCrashReportPrefix("{\n  \"crash\": {\"frame\": 2, ");
        SetPluginFrame(2);
        PluginCallMarker marker("/plugins/libQuits.so", 17, 5);
        EndWithPluginFault("called exit(3)");
      },
      ::testing::ExitedWithCode(kExitPluginCrashed),
      "Plugin '/plugins/libQuits\\.so' called exit\\(3\\) in FFGL call code 17 \\(ProcessOpenGL\\), instance 5, "
      "frame 2\\. Backtrace:");
  const test::Json json = test::Json::Parse(Read("report.json"));
  EXPECT_EQ(json["crash"]["fault"].text, "called exit(3)");
  EXPECT_TRUE(json["crash"]["signal"].IsNull());
  EXPECT_EQ(json["crash"]["call"].text, "ProcessOpenGL");
  EXPECT_EQ(json["result"].text, "crashed");
  EXPECT_NE(Read("log.html").find("called exit(3) in FFGL call code 17"), std::string::npos);
}

TEST(CrashNames, CallsAndSignalsHaveTheirNames) {
  EXPECT_STREQ(FFGLCallName(17), "ProcessOpenGL");
  EXPECT_STREQ(FFGLCallName(18), "Instantiate");
  // A code with no name gives "Unknown".
  EXPECT_STREQ(FFGLCallName(99), "Unknown");
  EXPECT_STREQ(CrashSignalName(SIGBUS), "SIGBUS");
  EXPECT_STREQ(CrashSignalName(SIGILL), "SIGILL");
}

}  // namespace
}  // namespace kavrin
