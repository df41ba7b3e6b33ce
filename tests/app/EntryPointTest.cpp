// The process entry: the help text byte for byte, the help scan over every argument, and the real
// binary answering help without creating anything and otherwise reading the device identifiers.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/DisplayCheck.h"
#include "app/EntryPoint.h"
#include "platform/Log.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/XProbe.h"
#include "vkgl/OpenGLContext.h"

// Checks the program's entry code at three levels. First the pure functions: the help text against
// a copy written out here, the help scan and the UUID formatter. Then, with an OpenGL context
// current, reading the driver and device UUIDs and the ways that read fails. Finally the built
// binary, run with HOME and the XDG folders pointed into a private temporary tree, its output
// piped back or its window found on an X display, checking what it prints, its exit code and each
// file it creates. environ supplies the environment Run copies.
extern char** environ;

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Written out here on purpose, independently of the code that produces it.
const std::string kExpectedHelp =
    "This Kavrin application supports a few commandline arguments to make developing FFGL plugins easier. "
    "While developing a FFGL plugin you probably want to be able to test it. Since it's a plugin you will need a "
    "host to load the plugin. You could after every change you make to the plugin launch the host of your "
    "choosing, then make it load the plugin and set it up with the correct parameters. That's repetitive and "
    "annoying work though and it takes some time in startup and setup. Alternatively you can set up your IDE to "
    "launch this application instead when you tell the IDE to run the plugin. Then when filling out the "
    "commandline arguments that the IDE will provide to the startup application you can fill in your plugin path "
    "and inputs. This way whenever you make a change to your plugin you can press run and this Kavrin will be "
    "started, immediately loading your freshly recompiled plugin while also setting up the parameter values you "
    "were using last run.\n"
    "To support this behavior this Kavrin supports the following commandline arguments:\n"
    "-SelectPlugin\n"
    "\tThis argument can be used to make the Kavrin load a plugin on startup without requiring the user\n"
    "\tto manually select it. It can be used like this: '-SelectPlugin d:/develop/MyPlugin.dll'\n"
    "-SelectInput1\n"
    "\tThe Kavrin comes with two default input images so that you may test mixers. If you want to use your own\n"
    "\timage you can use this argument to provide the first one. ie '-SelectInput1 "
    "\"d:/images/checkerboard.png\"'\n"
    "\tThe preferred image formats are jpeg/png/tga/bmp/psd.\n"
    "-SelectInput2\n"
    "\tThe Kavrin comes with two default input images so that you may test mixers. If you want to use your own\n"
    "\timage you can use this argument to provide the second one. ie '-SelectInput2 \"d:/images/goofey.png\"'\n"
    "\tThe preferred image formats are jpeg/png/tga/bmp/psd.\n"
    // The check run's options, between the inputs and help.
    "-CheckFrames\n"
    "\tRuns a check instead of opening a window: the plugin renders this many frames offscreen (no X display\n"
    "\tis needed and no settings are read or written), then Kavrin prints a summary and exits with a code:\n"
    "\t0 clean, 10 state violations or image differences found, 11 the plugin could not be loaded or\n"
    "\tinstantiated, 12 the plugin crashed, 13 an option, input image, reference or output file was unusable.\n"
    "\tie '-SelectPlugin build/libMy.so -CheckFrames 60 -Report report.json'\n"
    "-CheckSize\n"
    "\tThe size the plugin renders at in a check run, ie '-CheckSize 1280x720'. The default is the size of\n"
    "\tthe first input image.\n"
    "-SetParameter\n"
    "\tSets a parameter by its name for a check run; may be repeated. The value is a number, true/false, an\n"
    "\toption element's name, a text or a file path. ie '-SetParameter \"Speed=0.5\" -SetParameter "
    "\"Mode=Dots\"'\n"
    "-SaveOutput\n"
    "\tWrites the plugin's output of the last frame of a check run as a PNG file. ie '-SaveOutput out.png'\n"
    "-CompareOutput\n"
    "\tCompares the output of the last frame of a check run with a reference image and writes a difference\n"
    "\timage beside the report (or the saved output). ie '-CompareOutput ref.png'\n"
    "-Tolerance\n"
    "\tHow far (0 to 255) a pixel's channels may differ from the reference before it counts, default 0.\n"
    "-Report\n"
    "\tWrites the check run's findings as JSON: plugin, parameters, frames, state violations with their "
    "frames,\n"
    "\tplugin log lines, OpenGL debug messages, timing and the comparison. ie '-Report report.json'\n"
    "-SweepParameters\n"
    "\tWalks every parameter through its values during a check run, one value a frame; the report names the\n"
    "\tvalues at which each violation first happened so you can repeat them with -SetParameter.\n"
    "-CallTimeout\n"
    "\tSeconds a single plugin call may take (default 10, 0 for no limit). In a check run a call that has not\n"
    "\treturned by then ends the run with exit code 14 (the plugin hung) and a report naming the call; in the\n"
    "\twindow the title says the plugin is not responding, and closing it ends Kavrin with exit code 14.\n"
    "\tThe window run's default is the setting callTimeout in UserSettings.txt. ie '-CallTimeout 30'\n"
    "-StartTime\n"
    "\tThe time in seconds sent with a check run's first frame (code 20, to plugins that take it); frame k\n"
    "\tis sent this plus k divided by -FrameRate, so every run sends the same times. ie '-StartTime 86400'\n"
    "-FrameRate\n"
    "\tThe frames a second a check run's clock steps by, default 60. ie '-FrameRate 30'\n"
    "-Tempo\n"
    "\tThe tempo in beats per minute sent with every frame (code 38) of a check run, default 120.\n"
    "-TimeUnit\n"
    "\tThe unit the plugin is sent its time in: seconds (the default, as FFGL documents) or milliseconds,\n"
    "\tas some hosts send it. The window stores it for the plugin. ie '-TimeUnit milliseconds'\n"
    "-RealTime\n"
    "\tA check run's clock follows the wall clock from -StartTime instead of stepping by frame.\n"
    "-CheckResize\n"
    "\tHalfway through a check run the output changes to this size, as when a user resizes a layer; a\n"
    "\tsecond instance created at that size must draw the same frames. ie '-CheckResize 640x360'\n"
    "-CheckInstances\n"
    "\tRuns this many instances (1 to 16) side by side in a check run, each with other values; one that\n"
    "\tdraws other pixels than a lone instance with its values is a finding. ie '-CheckInstances 3'\n"
    "-help, -?:\n"
    "\tThis prints this help text.\n";

TEST(HelpText, IsExactlyTheFifteenLinesWithTheCheckOptionsBeforeHelp) {
  const std::string text = HelpText();
  EXPECT_EQ(text, kExpectedHelp);
  // The first line is the ten pieces run together: 960 characters, no break inside it.
  EXPECT_EQ(text.find('\n'), 960u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15 + 30 + 18);
}

TEST(HelpScan, LooksAtEveryArgumentForTheExactSpellings) {
  struct Case {
    std::vector<const char*> argv;
    bool help;
  };
  // Only the exact arguments "-help" and "-?" count, wherever they stand: argv[0] included, and as
  // another option's value too. Other case, extra dashes, slashes, spaces or repeats do not count.
  const Case cases[] = {
      {{"kavrin", "-help"}, true},
      {{"kavrin", "-?"}, true},
      {{"-help"}, true},  // the program path is scanned too
      {{"kavrin", "-SelectInput1", "a.png", "-help"}, true},
      {{"kavrin", "-SelectPlugin", "-help"}, true},  // even as an option's value
      {{"kavrin", "x", "y", "-?"}, true},
      {{"kavrin"}, false},
      {{}, false},
      {{"kavrin", "-Help", "--help", "/help", "-HELP", "help", "-help ", " -help", "-??", "?"}, false},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const char* a : c.argv) trace += std::string("[") + a + "]";
    SCOPED_TRACE(trace);
    // An empty list passes argc 0, and the answer is then false.
    EXPECT_EQ(IsHelpRequested(static_cast<int>(c.argv.size()), c.argv.data()), c.help);
  }
}

TEST(FormatUUID, WritesLowerCaseHexFirstByteFirst) {
  std::array<uint8_t, 16> uuid{};
  // Each byte is i * 17 + 10 cut to 8 bits: 10 gives "0a", 27 gives "1b", and the last, 265, wraps
  // to 9 and gives "09".
  for (size_t i = 0; i < uuid.size(); ++i) uuid[i] = static_cast<uint8_t>(i * 17 + 10);
  EXPECT_EQ(FormatUUID(uuid), "0a1b2c3d4e5f708192a3b4c5d6e7f809");
}

// Records the lines the logger posts, each behind its level tag ("WARN: ").
class RecordingWriter : public vorn::TextWriter {
 public:
  // Colours are not recorded.
  void SetColour(int) override {}
  // The prefix is time, thread, "] ", the tag and the indentation.
  void Write(std::string_view prefix) override {
    const size_t at = prefix.rfind("] ");
    // The six characters after "] " are the tag, "WARN: " for a warning; a prefix with no "] " is
    // kept whole.
    tag_ = at == std::string_view::npos ? std::string(prefix) : std::string(prefix.substr(at + 2, 6));
  }
  // Each line is stored behind the tag of the prefix written before it.
  void WriteLine(std::string_view text) override { lines.push_back(tag_ + std::string(text)); }
  std::vector<std::string> lines;

 private:
  std::string tag_;
};

class DeviceIdentifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The earlier state is kept so TearDown turns warnings off again only when a test turned them
    // on.
    warningsWereOn_ = vorn::Logger::Get().IsEnabled(vorn::LogWarning);
    context_ = vorn::CreateOpenGLContext();
    ASSERT_NE(context_, nullptr);
    // Every test here needs a current context, because the query reads its GL state.
    ASSERT_TRUE(context_->MakeCurrent());
  }
  void TearDown() override {
    // The sink is removed even in tests that never added it.
    vorn::Logger::Get().RemoveSink(&writer_);
    if (!warningsWereOn_) vorn::Logger::Get().SetDisabled(vorn::LogWarning);
  }
  bool warningsWereOn_ = false;
  std::unique_ptr<vorn::OpenGLContext> context_;
  RecordingWriter writer_;
};

TEST_F(DeviceIdentifierTest, ReadsWhatTheDriverReports) {
  std::array<uint8_t, 16> driver{}, device{};
  glGetUnsignedBytevEXT(GL_DRIVER_UUID_EXT, driver.data());
  glGetUnsignedBytei_vEXT(GL_DEVICE_UUID_EXT, 0, device.data());
  // If the driver reported only zeros the comparison would prove nothing, so the test ends there.
  ASSERT_NE(driver, (std::array<uint8_t, 16>{}));

  const std::optional<GLDeviceIdentifiers> ids = QueryGLDeviceIdentifiers();
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(ids->driverUUID, driver);
  EXPECT_EQ(ids->deviceUUID, device);
}

TEST_F(DeviceIdentifierTest, PendingErrorMakesThemUnusableWithAWarning) {
  vorn::Logger::Get().AddSink(&writer_);
  vorn::Logger::Get().SetEnabled(vorn::LogWarning);
  glEnable(0xFFFF);  // GL_INVALID_ENUM, 1280
  // The query sees the pending error and gives up.
  EXPECT_FALSE(QueryGLDeviceIdentifiers().has_value());
  ASSERT_EQ(writer_.lines.size(), 1u);
  EXPECT_EQ(writer_.lines[0], "WARN: Encountered OpenGL error: 1280");
  // It has also taken the error off the queue, so none is left behind.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Queries with one GLEW entry point cleared, standing in for a driver without it.
template <typename EntryPoint>
bool QueryWithout(EntryPoint& entry) {
  // The saved pointer is put back before returning, so later queries and tests use the real entry
  // point.
  const EntryPoint saved = entry;
  entry = nullptr;
  const bool found = QueryGLDeviceIdentifiers().has_value();
  entry = saved;
  return found;
}

TEST_F(DeviceIdentifierTest, MissingQueryEntryPointIsAFailureNotACall) {
  EXPECT_FALSE(QueryWithout(__glewGetUnsignedBytevEXT));
  EXPECT_FALSE(QueryWithout(__glewGetUnsignedBytei_vEXT));
  // With both entry points restored, the query succeeds again.
  EXPECT_TRUE(QueryGLDeviceIdentifiers().has_value());
}

// A private tree standing in for the user's folders, and the real binary run inside it.
class KavrinProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kavrin-entry-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // home and the three XDG folders become the child's environment; work is its working folder.
    for (const char* dir : {"home", "data", "config", "cache", "work"}) fs::create_directory(root_ / dir);
  }
  void TearDown() override { fs::remove_all(root_); }

  struct Result {
    int exitCode = -1;
    std::string out;
  };

  // argv[0] is given explicitly so the scan of the program path can be tested too.
  Result Run(const std::string& argv0, const std::vector<std::string>& args,
             const std::vector<std::string>& extraEnvironment = {}) {
    std::vector<std::string> env;
    // Copies the inherited environment without HOME and every XDG_ variable, so the binary cannot
    // reach the real user's folders; the extra entries go last and can add to it.
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      if (entry.starts_with("HOME=") || entry.starts_with("XDG_")) continue;
      env.emplace_back(entry);
    }
    env.push_back("HOME=" + (root_ / "home").string());
    env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (root_ / "cache").string());
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Copied because execve takes non-const char pointers, which must point into strings that live
    // until the call.
    std::string program = argv0;
    std::vector<std::string> argCopy = args;
    argv.push_back(program.data());
    for (std::string& a : argCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string work = (root_ / "work").string();

    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t pid = fork();
    // In the child, stdout goes into the pipe, both pipe ends close, the working folder changes
    // and the binary replaces the process; 127 marks a failed chdir or exec. stderr is not
    // captured.
    if (pid == 0) {
      dup2(pipeFds[1], STDOUT_FILENO);
      close(pipeFds[0]);
      close(pipeFds[1]);
      if (chdir(work.c_str()) != 0) _exit(127);
      execve(KAVRIN_BINARY, argv.data(), envp.data());
      _exit(127);
    }
    // The parent closes its write end so that read returns 0 once the child's copy closes at exit;
    // without this the loop would never end.
    close(pipeFds[1]);
    Result result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal leaves exitCode at -1.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
  }

  // A run that gets as far as its window, which is then closed as a window manager closes it.
  Result RunWindowed(const std::vector<std::string>& args) {
    const vorn::EnvironmentChanges environment = {
        {"HOME", (root_ / "home").string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
        {"XDG_CACHE_HOME", (root_ / "cache").string()},
    };
    vorn::XProbe x;
    if (!x.IsOpen()) {
      ADD_FAILURE() << "no X display";
      return {};
    }
    vorn::ChildProcess program(KAVRIN_BINARY, args, environment, (root_ / "work").string());
    Result result;
    // Waits up to 90 seconds for a window titled Kavrin that belongs to the child, then asks it to
    // close with the delete-window message a window manager sends.
    const unsigned long window = x.FindWindow("Kavrin", std::chrono::seconds(90), program.Pid());
    EXPECT_NE(window, 0u) << program.Output();
    if (window != 0) x.SendDeleteWindow(window);
    // Waits up to 60 seconds for the exit; a child still running is killed and reported as -1.
    const std::optional<int> code = program.WaitForExit(std::chrono::seconds(60));
    EXPECT_TRUE(code.has_value()) << "still running after the window was closed";
    if (!code) program.Kill();
    result.exitCode = code.value_or(-1);
    result.out = program.Output();
    return result;
  }

  // Everything below the private tree except the five folders made by SetUp.
  std::vector<std::string> CreatedEntries() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      const fs::path relative = fs::relative(entry.path(), root_);
      // Skips only directories at depth one, which are SetUp's five folders; a file at the top, or
      // anything deeper, is listed.
      if (entry.is_directory() && std::distance(relative.begin(), relative.end()) == 1) continue;
      found.push_back(relative.string());
    }
    return found;
  }

  fs::path root_;
};

TEST_F(KavrinProcessTest, HelpAnywherePrintsTheTextAndCreatesNothing) {
  struct Case {
    std::string argv0;
    std::vector<std::string> args;
  };
  // "-Help" is no help spelling but the "-?" after it is; in the last case help appears only as
  // the program path.
  const Case cases[] = {
      {"kavrin", {"-help"}},
      {"kavrin", {"-?"}},
      {"kavrin", {"-SelectInput1", "a.png", "-help"}},
      {"kavrin", {"-SelectPlugin", "-help"}},
      {"kavrin", {"-Help", "-?"}},
      {"-help", {}},
  };
  for (const Case& c : cases) {
    std::string trace = c.argv0;
    for (const std::string& a : c.args) trace += " " + a;
    SCOPED_TRACE(trace);
    const Result result = Run(c.argv0, c.args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, kExpectedHelp);
    // Help must be answered before anything is made anywhere in the tree.
    EXPECT_EQ(CreatedEntries(), std::vector<std::string>{});
  }
}

// What a normal run must print: both identifiers, as the driver reports them to this process.
std::vector<std::string> ExpectedIdentifierLines() {
  // Uses a separate context in the test process and formats each byte with %02x, the same form
  // FormatUUID writes.
  auto context = vorn::CreateOpenGLContext();
  // No context gives no lines, which the caller's size check turns into a failure.
  if (!context || !context->MakeCurrent()) return {};
  std::array<uint8_t, 16> driver{}, device{};
  glGetUnsignedBytevEXT(GL_DRIVER_UUID_EXT, driver.data());
  glGetUnsignedBytei_vEXT(GL_DEVICE_UUID_EXT, 0, device.data());
  auto hex = [](const std::array<uint8_t, 16>& bytes) {
    std::string text;
    char two[3];
    for (uint8_t b : bytes) {
      std::snprintf(two, sizeof two, "%02x", b);
      text += two;
    }
    return text;
  };
  return {"OpenGL driver UUID: " + hex(driver), "OpenGL device UUID: " + hex(device)};
}

TEST_F(KavrinProcessTest, OtherSpellingsAreIgnoredAndTheRunLogsTheIdentifiers) {
  const std::vector<std::string> lines = ExpectedIdentifierLines();
  ASSERT_EQ(lines.size(), 2u);
  // None of these sets asks for help, and "-SelectPlugin" alone has no value.
  const std::vector<std::string> argumentSets[] = {
      {},
      {"-Help"},
      {"--help", "/help", "-HELP"},
      {"-SelectPlugin"},
  };
  for (const auto& args : argumentSets) {
    std::string trace;
    for (const std::string& a : args) trace += " " + a;
    SCOPED_TRACE(trace);
    const Result result = RunWindowed(args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.find("commandline arguments"), std::string::npos);
    for (const std::string& line : lines)
      EXPECT_NE(result.out.find("INFO: " + line + "\n"), std::string::npos) << result.out;
  }
  // The log file holds the same lines.
  std::ifstream log(root_ / "data" / "vavaro" / "Kavrin" / "log.html");
  ASSERT_TRUE(log.is_open());
  std::stringstream page;
  page << log.rdbuf();
  // The log file sits under the XDG_DATA_HOME given to the child.
  for (const std::string& line : lines) EXPECT_NE(page.str().find(line), std::string::npos);
}

TEST_F(KavrinProcessTest, DriverFailuresPrintTheirMessageAndExitCode) {
  struct Case {
    const char* name;
    std::string environment;
    std::string out;
    int exitCode;  // as the shell sees it: 256 + the negative code
  };
  const Case cases[] = {
      // glvnd finds no EGL vendor: no context at all.
      {"no EGL driver", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json",
       "Failed initializing OpenGL. Is OpenGL 4.1 supported on this system?\n", 256 - 100},
      // Mesa hides the extension, so its query entry points are never loaded.
      {"no memory object queries", "MESA_EXTENSION_OVERRIDE=-GL_EXT_memory_object",
       "Failed retreiving opengl driver/device IDs. Need these to make vulkan use the same.\n", 256 - 102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The variable is added to the child's environment; x.so need not exist, since the output must
    // be the failure line alone.
    const Result result = Run("kavrin", {"-SelectPlugin", "x.so"}, {c.environment});
    // Only the low eight bits of an exit status reach the parent, so a code of -n shows as 256 -
    // n: -100 arrives as 156.
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, c.out);
  }
}

// Nothing to show the window on: one line and an exit code of its own before any option is applied, so no
// settings file or log appears. Help still works.
TEST_F(KavrinProcessTest, WithoutADisplayOneLineAndNothingWritten) {
  const std::string gradient = std::string(KAVRIN_EXAMPLE_PLUGIN_DIR) + "/libKavrinGradient.so";
  const struct Case {
    // nullopt leaves DISPLAY unset for the child, as the first message shows; ":199" names a
    // display no server answers.
    std::optional<std::string> display;
    const char* out;
  } cases[] = {
      {std::nullopt, "Kavrin needs an X display to show its window; none could be opened (DISPLAY is not set).\n"},
      {":199",
       "Kavrin needs an X display to show its window; none could be opened (no X server answers at "
       "DISPLAY=:199).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display.value_or("unset"));
    const vorn::EnvironmentChanges environment = {
        {"DISPLAY", c.display},
        {"HOME", (root_ / "home").string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
    };
    vorn::ChildProcess program(KAVRIN_BINARY, {"-SelectPlugin", gradient}, environment, (root_ / "work").string());
    // The exit code constant is negative, so its status shows as 256 plus it, as in the driver
    // test above.
    EXPECT_EQ(program.WaitForExit(std::chrono::seconds(30)), 256 + kExitNoDisplay);
    EXPECT_EQ(program.Output(), c.out);
    // The display is checked before any option is applied, so the tree stays empty.
    EXPECT_EQ(CreatedEntries(), std::vector<std::string>{});

    vorn::ChildProcess help(KAVRIN_BINARY, {"-help"}, environment, (root_ / "work").string());
    // Help is answered without needing a display.
    EXPECT_EQ(help.WaitForExit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(help.Output(), kExpectedHelp);
  }
}

// The IDE relaunch path: the plugin named on the command line is loaded and described, the last of
// repeated options wins, and a plugin or image that cannot be loaded does not end the run.
TEST_F(KavrinProcessTest, SelectPluginDescribesThePluginAndKeepsRunningOnBadOnes) {
  const std::string gradient = std::string(KAVRIN_EXAMPLE_PLUGIN_DIR) + "/libKavrinGradient.so";
  const std::string pixelate = std::string(KAVRIN_EXAMPLE_PLUGIN_DIR) + "/libKavrinPixelate.so";

  // "-SelectInput1" takes the next argument as its path, whatever that argument looks like.
  Result result = RunWindowed({"-SelectPlugin", gradient, "-SelectInput1", "-SelectInput2"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("name 'Kavrin Gradient'"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Element 1: 'Radial'"), std::string::npos) << result.out;
  // "-SelectInput2" was the value of "-SelectInput1", never an option of its own: the first input is tried
  // from that path (there is no such file, taken relative to the working folder) and the second comes from
  // the settings.
  EXPECT_NE(result.out.find("Failed loading file " + (root_ / "work" / "-SelectInput2").string()), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Failed loading input1 from the command line, using the stored one."), std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("Failed loading input2"), std::string::npos) << result.out;

  // Both plugins are loaded and described in command-line order, so the later one is described
  // last.
  result = RunWindowed({"-SelectPlugin", gradient, "-SelectPlugin", pixelate});
  EXPECT_EQ(result.exitCode, 0);
  const size_t first = result.out.find("name 'Kavrin Gradient'");
  const size_t second = result.out.find("name 'Kavrin Pixelate'");
  ASSERT_NE(first, std::string::npos) << result.out;
  ASSERT_NE(second, std::string::npos) << result.out;
  EXPECT_LT(first, second);

  // A missing plugin file logs its failure and describes no plugin, and the run still ends
  // normally once the window is closed.
  result = RunWindowed({"-SelectPlugin", (root_ / "work" / "missing.so").string()});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.find("Plugin '"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Failed loading ffgl plugin from '" + (root_ / "work" / "missing.so").string() + "'"),
            std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace kavrin
