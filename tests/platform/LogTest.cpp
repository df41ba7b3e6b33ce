// Log lines on both sinks: bytes per level, nesting per thread, escaping only in the HTML file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/Fatal.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Streams.h"
#include "platform/TextWriters.h"
#include "platform/ThreadId.h"

namespace vorn {
namespace {

// Records every sink call so tests can compare exact bytes.
class RecordingWriter : public TextWriter {
 public:
  void SetColour(int index) override { out << "{" << index << "}"; }
  void Write(std::string_view text) override { out << text; }
  void WriteLine(std::string_view text) override { out << text << "\n"; }
  std::ostringstream out;
};

class MemoryStream : public OutputStream {
 public:
  explicit MemoryStream(std::string* target) : target_(target) {}
  size_t Write(const void* data, size_t count) override {
    target_->append(static_cast<const char*>(data), count);
    return count;
  }
  bool Flush() override { return true; }
  bool Seek(uint64_t) override { return false; }
  uint64_t Tell() override { return target_->size(); }

 private:
  std::string* target_;
};

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Logger::Get().SetEnabled(LogInfo | LogWarning | LogError);
    Logger::Get().AddSink(&writer_);
  }
  void TearDown() override { Logger::Get().RemoveSink(&writer_); }
  RecordingWriter writer_;
};

TEST(LogPrefix, FormatsTimeThreadTagAndIndent) {
  DateTime t{2021, 8, 14, 21, 14, 31, 42};
  struct Case {
    uint32_t level;
    unsigned depth;
    const char* expected;
  } cases[] = {
      {LogInfo, 0, "2021-08-14T21:14:31.042Z [tid=77] INFO: "},
      {LogWarning, 1, "2021-08-14T21:14:31.042Z [tid=77] WARN:   "},
      {LogError, 2, "2021-08-14T21:14:31.042Z [tid=77] ERRR:     "},
      {LogPlugin, 0, "2021-08-14T21:14:31.042Z [tid=77] INFO: "},
      {8, 0, "2021-08-14T21:14:31.042Z [tid=77] INFO: "},
  };
  for (const Case& c : cases) EXPECT_EQ(Logger::FormatPrefix(t, 77, c.level, c.depth), c.expected);
}

TEST_F(LogTest, ColoursPrefixThenDefaultForMessage) {
  VORN_WARN("careful " << 1.5f << " " << true << " " << 42u);
  VORN_ERROR("bad");
  Logger::Get().Log(LogPlugin, "plugin says ", 7);
  // Each line: the level's colour, the prefix, the default colour, the message.
  const std::string prefix =
      R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z \[tid=)" + std::to_string(CurrentThreadId()) + R"(\] )";
  const std::regex expected(R"(\{3\})" + prefix + R"(WARN: \{4\}careful 1\.50000 true 42\n)" +  //
                            R"(\{0\})" + prefix + R"(ERRR: \{4\}bad\n)" +                     //
                            R"(\{4\})" + prefix + R"(INFO: \{4\}plugin says 7\n)");
  const std::string out = writer_.out.str();
  EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

TEST_F(LogTest, NestedScopesIndentOnlyTheirOwnThread) {
  LogScope outer;
  LogScope inner;
  VORN_INFO("deep");
  std::thread other([] { VORN_INFO("flat"); });
  other.join();
  std::string out = writer_.out.str();
  EXPECT_NE(out.find("INFO:     {4}deep\n"), std::string::npos) << out;
  EXPECT_NE(out.find("INFO: {4}flat\n"), std::string::npos) << out;
}

TEST_F(LogTest, RemovedSinkGetsNothingAndOrderIsKept) {
  RecordingWriter second;
  Logger::Get().AddSink(&second);
  Logger::Get().RemoveSink(&writer_);
  VORN_INFO("only second");
  Logger::Get().AddSink(&writer_);
  EXPECT_EQ(writer_.out.str(), "");
  EXPECT_NE(second.out.str().find("only second"), std::string::npos);
  Logger::Get().RemoveSink(&second);
}

class FoldingWriter : public RecordingWriter {
 public:
  bool FoldsRepeats() const override { return true; }
};

// Only the message part of each line, in order.
std::vector<std::string> Messages(const std::string& out) {
  std::vector<std::string> messages;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) messages.push_back(line.substr(line.rfind("{4}") + 3));
  return messages;
}

TEST_F(LogTest, RepeatsAreFoldedIntoACountForSinksThatFold) {
  Logger::Get().Flush();  // no line before this test may count as the last one
  FoldingWriter folding;
  Logger::Get().AddSink(&folding);
  for (int i = 0; i < 4; ++i) VORN_ERROR("frame failed");
  VORN_WARN("frame failed");  // another level is another line
  VORN_WARN("frame failed");
  {
    LogScope scope;  // and so is another depth
    VORN_WARN("frame failed");
  }
  VORN_INFO("done");
  VORN_INFO("done");
  VORN_INFO("done");
  Logger::Get().Flush();
  VORN_INFO("done");  // after a flush the same text starts anew
  Logger::Get().RemoveSink(&folding);
  EXPECT_EQ(Messages(folding.out.str()),
            (std::vector<std::string>{"frame failed", "(the previous line repeated 3 more times)", "frame failed",
                                      "(the previous line repeated 1 more time)", "frame failed", "done",
                                      "(the previous line repeated 2 more times)", "done"}));
  // The count line carries the repeated line's level: an error's red tag.
  const std::string out = folding.out.str();
  const size_t count = out.find("(the previous line repeated 3 more times)");
  const size_t start = out.rfind('\n', count) + 1;
  EXPECT_EQ(out.substr(start, 3), "{0}");
  EXPECT_NE(out.substr(start, count - start).find("ERRR: "), std::string::npos);
  EXPECT_EQ(Messages(writer_.out.str()).size(), 11u) << "a sink that does not fold gets every line";
}

TEST_F(LogTest, RateLimitLetsThroughSoManyASecondAndSaysHowManyItDropped) {
  Logger::Get().Flush();
  LogRateLimit limit(3, "The plugin's log lines");
  constexpr int64_t kMs = 1'000'000;
  for (int i = 0; i < 5; ++i) limit.Post(LogRecord(LogPlugin, "line " + std::to_string(i)), i * kMs);
  limit.Post(LogRecord(LogPlugin, "late in the second"), 999 * kMs);
  limit.Post(LogRecord(LogPlugin, "next second"), 1000 * kMs);
  for (int i = 0; i < 4; ++i) limit.Post(LogRecord(LogPlugin, "burst " + std::to_string(i)), 1500 * kMs);
  Logger::Get().Flush();  // says the dropped lines of the second that has not ended yet
  Logger::Get().Flush();  // and only once
  EXPECT_EQ(Messages(writer_.out.str()),
            (std::vector<std::string>{"line 0", "line 1", "line 2",
                                      "The plugin's log lines are limited to 3 a second: 3 lines were not written.",
                                      "next second", "burst 0", "burst 1",
                                      "The plugin's log lines are limited to 3 a second: 2 lines were not written."}));
  EXPECT_EQ(limit.DroppedTotal(), 5u);
  EXPECT_NE(writer_.out.str().find("WARN: {4}The plugin's log lines"), std::string::npos);
}

TEST(LogDeathTest, PostingAtDisabledLevelStops) {
  EXPECT_DEATH(
      {
        Logger::Get().SetDisabled(LogInfo | LogWarning | LogError);
        Logger::Get().Post(LogRecord(LogInfo, "x"));
      },
      "disabled level");
}

// A caller that breaks a contract, with the line of the check.
constexpr int kCheckLine = __LINE__ + 1;
void TakeIndex(int index) { VORN_EXPECTS(index < 3, "index " << index << " beyond " << 3); }

// A broken contract stops the program with the message and the place of the check; a kept one costs
// nothing, not even composing the message.
TEST(LogDeathTest, ExpectsStopsOnlyWhenTheContractIsBroken) {
  int composed = 0;
  auto message = [&composed] {
    ++composed;
    return "never shown";
  };
  VORN_EXPECTS(composed == 0, message());
  TakeIndex(2);
  EXPECT_EQ(composed, 0);
  EXPECT_DEATH(TakeIndex(3),
               "Fatal programming error: index 3 beyond 3 \\(LogTest\\.cpp:" + std::to_string(kCheckLine) + "\\)");
}

// Writes to standard error, the stream a death test reads.
class StderrWriter : public TextWriter {
 public:
  void SetColour(int index) override { std::fprintf(stderr, "{%d}", index); }
  void Write(std::string_view text) override { std::fprintf(stderr, "%.*s", int(text.size()), text.data()); }
  void WriteLine(std::string_view text) override { std::fprintf(stderr, "%.*s\n", int(text.size()), text.data()); }
};

// Never returns from Write: the thread that posts keeps the sinks lock for good.
class StuckWriter : public TextWriter {
 public:
  void SetColour(int) override {}
  void Write(std::string_view) override {
    entered = true;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  void WriteLine(std::string_view) override {}
  std::atomic<bool> entered{false};
};

// A programming error says why on the sinks too, but never waits for a sink another thread holds.
TEST(LogDeathTest, FatalErrorIsLoggedWithoutWaitingForTheSinks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        static StderrWriter sink;
        Logger::Get().SetEnabled(LogError);
        Logger::Get().AddSink(&sink);
        FatalError("boom");
      },
      "\\] ERRR: \\{4\\}Fatal programming error: boom");
  EXPECT_EXIT(
      {
        alarm(20);  // a wait on the sinks ends in SIGALRM, not SIGABRT
        static StuckWriter sink;
        Logger::Get().SetEnabled(LogInfo | LogError);
        Logger::Get().AddSink(&sink);
        std::thread([] { VORN_INFO("stuck"); }).detach();
        while (!sink.entered) std::this_thread::yield();
        FatalError("while another thread writes");
      },
      ::testing::KilledBySignal(SIGABRT), "Fatal programming error: while another thread writes");
}

TEST(TextWriterHTMLTest, DocumentSpansColoursAndEscaping) {
  std::string page;
  {
    TextWriterHTML html(std::make_unique<MemoryStream>(&page), "Vorn Engine Log", "");
    html.SetColour(3);
    html.Write("prefix ");
    html.SetColour(4);
    html.WriteLine("a <b>&</b> c");
    html.SetColour(0);
    html.Write("e");
  }
  EXPECT_EQ(page,
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
            "\"http://www.w3.org/TR/html4/loose.dtd\"> \n"
            "<html>\n<head>\n<title>Vorn Engine Log</title>\n</head>\n"
            "<body bgcolor=\"#aaaaaa\">\n<pre>\n"
            "<span  style=\"color:#FFFF00;\" >prefix </span>"
            "<span >a &lt;b&gt;&amp;&lt;/b&gt; c</span>\n"
            "<span  style=\"color:#FF0000;\" >e</span>"
            "</pre>\n</body>\n</html>\n");
}

TEST(TextWriterHTMLTest, StyleSheetIsWrittenWhenGiven) {
  std::string page;
  { TextWriterHTML html(std::make_unique<MemoryStream>(&page), "T", "pre { x: y; }"); }
  EXPECT_NE(page.find("</head>\n<style>\npre { x: y; }\n</style>\n<body"), std::string::npos) << page;
}

// Past the size limit lines are counted, not written; the file says so once when it happens and gives the
// count as its last line. The crash handler's own descriptor still appends after the limit.
TEST(TextWriterHTMLTest, SizeLimitCountsTheLinesNotWritten) {
  const std::string path =
      testing::TempDir() + "kavrin-loglimit-" + std::to_string(getpid()) + "/log.html";
  std::string head;
  { TextWriterHTML probe(std::make_unique<MemoryStream>(&head), "Vorn Engine Log", ""); }
  head.resize(head.find("</pre>"));
  const std::string line = "<span >line</span>\n";
  const uint64_t limit = head.size() + 3 * line.size();
  {
    TextWriterHTML html(OpenOutputStreamFile(path), "Vorn Engine Log", "", limit);
    for (int i = 0; i < 10; ++i) {
      html.SetColour(4);
      html.WriteLine("line");
    }
    EXPECT_EQ(html.LinesNotWritten(), 7u);
    // A crash now: the handler appends through its own descriptor.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string entry = "<span >crash entry</span>\n";
    ASSERT_EQ(write(fd, entry.data(), entry.size()), static_cast<ssize_t>(entry.size()));
    close(fd);
    const std::string page = ReadFileText(path);
    EXPECT_EQ(page, head + line + line + line + "<span >The log reached its size limit of " + std::to_string(limit) +
                        " bytes; later lines are counted, not written.</span>\n" + entry);
  }
  // At its end the sink's last line is the count (the crash handler never lets it get there).
  std::string page;
  {
    TextWriterHTML html(std::make_unique<MemoryStream>(&page), "Vorn Engine Log", "", limit);
    for (int i = 0; i < 10; ++i) html.WriteLine("line");
  }
  EXPECT_EQ(page.substr(page.find("</span>\n<span >The log reached")),
            "</span>\n<span >The log reached its size limit of " + std::to_string(limit) +
                " bytes; later lines are counted, not written.</span>\n<span >7 lines were not written: the log "
                "reached its size limit of " +
                std::to_string(limit) + " bytes.</span>\n</pre>\n</body>\n</html>\n");
  std::error_code ignored;
  std::filesystem::remove_all(File::DirectoryOf(path), ignored);
}

TEST(TextWriterCommandLineTest, PlainWhenNotATerminalColouredWhenAsked) {
  testing::internal::CaptureStdout();
  {
    TextWriterCommandLine plain(false);
    plain.SetColour(3);
    plain.Write("<p>");
    plain.SetColour(4);
    plain.WriteLine("&");
    TextWriterCommandLine coloured(true);
    coloured.SetColour(0);
    coloured.Write("x");
    coloured.SetColour(4);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "<p>&\n\x1b[1;31mx\x1b[0m");
}

// Both sinks installed for an application: the file gets escaped markup, the console the exact bytes;
// a second installation truncates the old file; an unwritable data folder still leaves the console.
TEST(LogSinksTest, InstallsBothSinksAndTruncatesOldLog) {
  std::string home = testing::TempDir() + "kavrin-logsinks-" + std::to_string(getpid()) + "/";
  ASSERT_TRUE(File::Create(home));
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  std::string logPath = home + "vavaro/LogTestApp/log.html";
  for (int run = 0; run < 2; ++run) {
    testing::internal::CaptureStdout();
    {
      LogSinks sinks("LogTestApp");
      EXPECT_TRUE(sinks.HasFile());
      VORN_INFO("run " << run << " <script>");
    }
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("INFO: run " + std::to_string(run) + " <script>\n"), std::string::npos) << console;
  }
  std::string page = ReadFileText(logPath);
  EXPECT_EQ(page.find("run 0"), std::string::npos) << "second run must truncate";
  EXPECT_NE(page.find("run 1 &lt;script&gt;"), std::string::npos) << page;
  EXPECT_NE(page.rfind("</pre>\n</body>\n</html>\n"), std::string::npos);

  // A regular file where the folder should be: no HTML sink, the console keeps every line.
  std::string blocked = home + "blocked";
  ASSERT_TRUE(File::WriteAll(blocked, "x", 1));
  setenv("XDG_DATA_HOME", blocked.c_str(), 1);
  testing::internal::CaptureStdout();
  {
    LogSinks sinks("LogTestApp");
    EXPECT_FALSE(sinks.HasFile());
    VORN_ERROR("still here");
  }
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ERRR: still here\n"), std::string::npos);
  unsetenv("XDG_DATA_HOME");
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

}  // namespace
}  // namespace vorn
