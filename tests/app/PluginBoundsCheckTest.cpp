// Check runs of the real binary with plugins and files that claim too much or are no plugins at all: counts and
// strings beyond Kavrin's bounds end as findings with a small log, and a FIFO, a socket, a device or a folder
// given as the plugin is refused unopened (a FIFO would otherwise block the loader for ever).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/app/CheckRunFolder.h"
#include "tests/app/CheckRunJson.h"
#include "tests/app/PluginTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

class PluginBoundsCheckTest : public test::CheckRunFolderTest {
 protected:
  // Runs a check of the plugin with no display; its exit code. Standard output and error both go to output_.
  int Check(const std::string& plugin, std::vector<std::string> extra = {}, const vorn::EnvironmentChanges& env = {}) {
    std::vector<std::string> arguments = {"-SelectPlugin", plugin, "-CheckFrames", "3", "-CheckSize",
                                          "16x16",         "-Report", Path("report.json")};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const int code = RunHeadless(arguments, env);
    output_ += errors_;
    return code;
  }
  size_t Count(const std::string& what) const {
    size_t count = 0;
    for (size_t at = output_.find(what); at != std::string::npos; at = output_.find(what, at + 1)) ++count;
    return count;
  }

};

// Four billion parameters, option elements and file extensions, a name and a text value without an end: each
// is cut to its bound everywhere, named once in the log and in the report's problems, and makes the run a
// finding. Before the bounds this run logged millions of lines and never ended.
TEST_F(PluginBoundsCheckTest, CountsAndStringsBeyondTheBoundsAreCutReportedOnceAndFound) {
  const std::string plugin = test::TestPlugin("HugeCounts");
  ASSERT_EQ(Check(plugin), 10) << output_.substr(0, 4000);
  const std::string prefix = "The plugin '" + plugin + "' ";
  const std::vector<std::string> notices = {
      prefix + "claims 4000000000 parameters (code 4, GetParameterCount); Kavrin uses the first 1024.",
      prefix + "gave a string that does not end within 1024 bytes (code 5, GetParameterName, parameter 4); Kavrin "
               "uses its first 1024 bytes.",
      prefix + "gave a string that does not end within 65536 bytes (code 9, GetParameter, parameter 3); Kavrin uses "
               "its first 65536 bytes.",
      prefix + "claims 4000000000 elements for parameter 1 (code 31, GetElementCount); Kavrin uses the first 1024.",
      prefix + "gave a string that does not end within 65536 bytes (code 6, GetParameterDefault, parameter 3); "
               "Kavrin uses its first 65536 bytes.",
      prefix + "claims 4000000000 file extensions for parameter 2 (code 43, GetFileExtensionCount); Kavrin uses the "
               "first 64.",
  };
  // Each once in the log and once in the summary's problems.
  for (const std::string& notice : notices) EXPECT_EQ(Count(notice), 2u) << notice;

  const test::Json report = Report();
  EXPECT_EQ(report["result"].text, "findings");
  std::vector<std::string> problems;
  for (const test::Json& problem : report["problems"].items) problems.push_back(problem.text);
  std::vector<std::string> sortedNotices = notices;
  std::sort(problems.begin(), problems.end());
  std::sort(sortedNotices.begin(), sortedNotices.end());
  EXPECT_EQ(problems, sortedNotices);
  ASSERT_EQ(report["parameters"].Size(), 1024u);
  EXPECT_EQ(report["parameters"][4]["name"].text, std::string(1024, 'N'));
  EXPECT_EQ(report["parameters"][3]["value"].text, std::string(65536, 'N'));
  EXPECT_EQ(report["parameters"][1023]["name"].text, "Extra");
  EXPECT_EQ(report["frames"]["rendered"].Int(), 3);

  // The log describes each parameter, element and extension once (2112 lines) beside the engine's start: a few
  // thousand lines, not millions.
  const size_t lines = static_cast<size_t>(std::count(output_.begin(), output_.end(), '\n'));
  EXPECT_LT(lines, 3000u);
  EXPECT_EQ(Count("Element 1023: 'Element' = 1023.000"), 1u);
  EXPECT_EQ(Count("Element 1024: '"), 0u);
  EXPECT_EQ(Count("Extension 63: 'png'"), 1u);
  EXPECT_EQ(Count("Extension 64: '"), 0u);
}

// A range of NaN to infinity reads as 0 to 1: the sweep hands the plugin its minimum, middle and maximum, all
// finite numbers.
TEST_F(PluginBoundsCheckTest, ASweepNeverHandsThePluginANumberThatIsNotFinite) {
  const std::string callLog = Path("calls.txt");
  ASSERT_EQ(Check(test::TestPlugin("HugeCounts"), {"-SweepParameters"}, {{"KAVRIN_PLUGIN_CALL_LOG", callLog}}), 10)
      << output_.substr(0, 4000);
  EXPECT_EQ(Count("Parameter 0: name 'Wild', display name 'Wild', type 10, group '', default 0.250, range 0.000 to "
                  "1.000"),
            1u);
  std::set<float> wild;
  std::ifstream in(callLog);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(" index=0 bits=");
    if (line.rfind("HugeCounts 8 ", 0) != 0 || at == std::string::npos) continue;
    const float value = std::bit_cast<float>(static_cast<uint32_t>(std::stoul(line.substr(at + 14))));
    EXPECT_TRUE(std::isfinite(value)) << line;
    wild.insert(value);
  }
  // The sweep's three values, and the value before the sweep put back.
  EXPECT_EQ(wild, (std::set<float>{0.0f, 0.25f, 0.5f, 1.0f}));
}

// Anything that is not a regular file is refused before it is opened, with its kind named, and the run ends as a
// plugin that cannot be loaded.
TEST_F(PluginBoundsCheckTest, FilesThatAreNoRegularFilesAreRefusedUnopened) {
  const std::string fifo = Path("libPipe.so");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = Path("libLink.so");
  fs::create_symlink(fifo, link);
  const std::string socketPath = Path("libSocket.so");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const struct {
    std::string path;
    std::string kind;
  } cases[] = {
      {fifo, "a FIFO"},
      {link, "a FIFO"},
      {socketPath, "a socket"},
      {folder_, "a directory"},
      {"/dev/null", "a character device"},
      {"/dev/zero", "a character device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Check(c.path), 11) << output_;
    EXPECT_EQ(Count("Failed loading ffgl plugin from '" + c.path + "', error: it is not a regular file (" + c.kind +
                    ")"),
              1u)
        << output_;
    const test::Json report = Report();
    EXPECT_FALSE(report["plugin"]["loaded"].boolean);
    EXPECT_EQ(report["result"].text, "not loadable");
  }
  close(listener);
}

}  // namespace
}  // namespace kavrin
