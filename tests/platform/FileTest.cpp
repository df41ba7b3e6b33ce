// Paths, whole-file reads and writes, directory scans, and the exact warnings of their failures.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace vorn {
namespace {

// Keeps every line the logger hands it in one stream, so a test can search the text for the exact
// warning a failure should produce.
class CapturingWriter : public TextWriter {
 public:
  // Colour changes are dropped, so the captured text holds only the prefix and message and can be
  // matched as plain strings.
  void SetColour(int) override {}
  void Write(std::string_view text) override { out << text; }
  void WriteLine(std::string_view text) override { out << text << "\n"; }
  std::ostringstream out;
};

// A fresh folder per test and every log line captured.
class FileTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, and Info, Warning and Error are enabled so every failure line
  // reaches the capturing sink.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep concurrent runs and different tests out of each other's
    // folders; the trailing slash makes File::Create build a directory, and lets paths be formed
    // as root_ plus a name.
    root_ = testing::TempDir() + "kavrin-file-" + std::to_string(getpid()) + "-" + info->name() + "/";
    ASSERT_TRUE(File::Create(root_));
    Logger::Get().SetEnabled(LogInfo | LogWarning | LogError);
    Logger::Get().AddSink(&log_);
  }
  // The sink is removed before log_ is destroyed with the fixture; the removal error is swallowed
  // so cleanup cannot fail a test.
  void TearDown() override {
    Logger::Get().RemoveSink(&log_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // Everything logged since SetUp; tests look for their expected line with find, so earlier lines
  // do not get in the way.
  std::string Log() const { return log_.out.str(); }

  std::string root_;
  CapturingWriter log_;
};

// DirectoryOf keeps the trailing slash and turns backslashes into slashes; Parent of a folder goes
// up one level; a bare file name has no folder and gives "".
TEST(FilePaths, JoinDirectoryParent) {
  struct Case {
    // A plain function pointer lets one table cover DirectoryOf, Parent and FileName, which share
    // the same signature.
    std::string (*fn)(std::string_view);
    const char* in;
    const char* out;
  } cases[] = {
      {File::DirectoryOf, "C:/a/b.txt", "C:/a/"}, {File::DirectoryOf, "C:/a/", "C:/a/"},
      {File::DirectoryOf, "b.txt", ""},           {File::DirectoryOf, "C:\\a\\b.txt", "C:/a/"},
      {File::Parent, "C:/a/b/", "C:/a/"},         {File::Parent, "C:/Windows/System32/", "C:/Windows/"},
      {File::Parent, "C:/a/b.txt", "C:/a/"},      {File::Parent, "b.txt", ""},
      {File::FileName, "/x/y/z.so", "z.so"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;
  // The first argument is taken as a folder even without a slash: "C:/a/b" + "../c.txt" is
  // C:/a/b/../c.txt, and the ".." removes b.
  EXPECT_EQ(File::Join("C:/a/b", "../c.txt"), "C:/a/c.txt");
  EXPECT_EQ(File::Join("C:/a/", "b"), "C:/a/b");
  EXPECT_EQ(File::Join("C:/a", "b\\c"), "C:/a/b/c");
  EXPECT_EQ(File::Join("/a/b/c/", "../../d/"), "/a/d/");
  EXPECT_EQ(File::AbsolutePath("C:/x"), "C:/x");
  EXPECT_EQ(File::AbsolutePath("/x/y"), "/x/y");
  // A relative path is appended directly to the current directory, so that location must already
  // end in a slash.
  EXPECT_EQ(File::AbsolutePath("rel.txt"), File::GetSpecialLocation(File::SpecialLocation::CurrentDirectory) + "rel.txt");
}

TEST(FileText, HelpersAreLocaleFree) {
  // Only these exact spellings count as true; mixed case such as "yES" and a trailing space are
  // rejected, so IsTrue neither folds case freely nor trims.
  for (const char* yes : {"true", "True", "TRUE", "yes", "Yes", "YES", "1"}) EXPECT_TRUE(Text::IsTrue(yes)) << yes;
  for (const char* no : {"yES", "tRue", "0", "", "true ", "2"}) EXPECT_FALSE(Text::IsTrue(no)) << no;
  EXPECT_EQ(Text::Trim(" \t a b\r\n"), "a b");
  EXPECT_EQ(Text::Trim(" \r\n"), "");
  EXPECT_EQ(Text::FormatFloat(0.5, 3), "0.500");
  // Three decimals are kept: 0.12345 prints as "0.123".
  EXPECT_EQ(Text::FormatFloat(0.12345, 3), "0.123");
  // Numbers as the settings file holds them: one optional sign, anything unreadable is 0.
  const std::pair<const char*, double> numbers[] = {
      {" 0.25 ", 0.25}, {"+0.5", 0.5}, {"-1.5", -1.5}, {"word", 0.0}, {"+-1", 0.0}, {"++1", 0.0}, {"--1", 0.0}, {"+", 0.0}};
  // Surrounding spaces are skipped and one sign is allowed; a second sign of either kind, or a
  // sign with no digits, gives 0.
  for (const auto& [text, value] : numbers) EXPECT_DOUBLE_EQ(Text::ParseFloat(text), value) << text;
  // An empty field between two separators is kept, so "a;b;;c" yields four parts.
  EXPECT_EQ(Text::Split("a;b;;c", ';'), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(Text::ReplaceAll("a$Hb$H", "$H", "/home"), "a/homeb/home");
}

// setenv changes the whole process, so the variables are unset and HOME is put back at the end.
TEST(FileLocations, FollowXdgVariables) {
  setenv("XDG_DATA_HOME", "/data/here", 1);
  setenv("XDG_CONFIG_HOME", "/config/here/", 1);
  setenv("TMPDIR", "/scratch", 1);
  // A variable without a trailing slash gets one added: "/data/here" becomes "/data/here/".
  EXPECT_EQ(File::GetSpecialLocation(File::SpecialLocation::LocalUserApplicationData), "/data/here/");
  EXPECT_EQ(File::GetSpecialLocation(File::SpecialLocation::UserApplicationData), "/config/here/");
  EXPECT_EQ(File::GetSpecialLocation(File::SpecialLocation::TemporaryDirectory), "/scratch/");
  unsetenv("XDG_DATA_HOME");
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/home/someone", 1);
  // With XDG_DATA_HOME unset, the location falls back to HOME plus ".local/share/".
  EXPECT_EQ(File::GetSpecialLocation(File::SpecialLocation::LocalUserApplicationData),
            "/home/someone/.local/share/");
  std::string exe = File::GetSpecialLocation(File::SpecialLocation::ExecutableFile);
  EXPECT_NE(exe.find("platform_tests"), std::string::npos) << exe;
  // The executable's folder must agree with DirectoryOf applied to the executable's path.
  EXPECT_EQ(File::GetSpecialLocation(File::SpecialLocation::ExecutableDirectory), File::DirectoryOf(exe));
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("TMPDIR");
  setenv("HOME", home.c_str(), 1);
}

// A trailing slash creates a directory and all its parents; without one an empty file is created,
// parents included.
TEST_F(FileTest, CreateMakesParentsAndEmptyFiles) {
  EXPECT_TRUE(File::Create(root_ + "x/y/z/"));
  struct stat st{};
  EXPECT_EQ(stat((root_ + "x/y/z").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(File::Create(root_ + "p/q/f.bin"));
  ASSERT_EQ(stat((root_ + "p/q/f.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // An empty path is refused by both Create and Exists.
  EXPECT_FALSE(File::Create(""));
  EXPECT_FALSE(File::Exists(""));
}

TEST_F(FileTest, WriteAllThenReadAllRoundTrips) {
  std::string path = root_ + "new/dir/data.bin";
  // Zero, 255, newline and carriage return show that bytes pass through with no text translation.
  std::vector<uint8_t> bytes = {0, 1, 2, 255, '\n', '\r'};
  ASSERT_TRUE(File::WriteAll(path, bytes.data(), bytes.size()));
  EXPECT_EQ(File::ReadAll(path), bytes);
  ASSERT_TRUE(File::WriteAll(path, "ab", 2));  // replaces, never appends
  EXPECT_EQ(File::ReadAll(path), (std::vector<uint8_t>{'a', 'b'}));
  // A zero-length file reads back as a present, empty vector, not as the missing value that marks
  // a failed read.
  ASSERT_TRUE(File::WriteAll(root_ + "empty", "", 0));
  auto empty = File::ReadAll(root_ + "empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  // The temporary file is gone after the rename.
  auto children = File::ScanForChildren(root_ + "new/dir/", "*");
  ASSERT_TRUE(children.has_value());
  EXPECT_EQ(*children, std::vector<std::string>{path});
  // Successful writes and scans log nothing.
  EXPECT_EQ(Log(), "");
}

TEST_F(FileTest, ReadFailuresFailCleanly) {
  std::string missing = root_ + "missing.txt";
  std::string fifo = root_ + "pipe";
  // No writer ever opens this FIFO, so a read that opened it would wait; ReadAll must fail on it
  // instead.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::vector<std::string> paths = {missing, root_, fifo};
  // A sparse file far larger than the memory the system will hand out (where it refuses such requests).
  std::string huge = root_ + "huge.bin";
  int overcommit = -1;
  // If the file cannot be read, overcommit stays -1 and the huge-file case is still tried.
  std::ifstream("/proc/sys/vm/overcommit_memory") >> overcommit;
  int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers stop the program on an impossible allocation instead of throwing std::bad_alloc.
  overcommit = 1;
#endif
  // off_t{1} << 43 is 8 TiB; ftruncate makes it a sparse file that takes no disk space. When
  // overcommit is 1 the kernel may grant that much memory, so the case is skipped.
  if (overcommit != 1 && ftruncate(fd, off_t{1} << 43) == 0) paths.push_back(huge);
  close(fd);
  // Each path, whether missing, a directory, a FIFO or too large, must log the same error, naming
  // that path.
  for (const std::string& path : paths) {
    EXPECT_FALSE(File::ReadAll(path).has_value()) << path;
    EXPECT_NE(Log().find("ERRR: Reading all contents of file '" + path +
                         "' failed, it's either unavailable or too large.\n"),
              std::string::npos)
        << Log();
  }
}

TEST_F(FileTest, WriteFailureThroughARegularFileKeepsItsWarning) {
  // A path through a regular file cannot be created, even as root.
  std::string blocker = root_ + "blocker";
  ASSERT_TRUE(File::WriteAll(blocker, "x", 1));
  std::string path = blocker + "/inside.txt";
  EXPECT_FALSE(File::WriteAll(path, "y", 1));
  EXPECT_NE(Log().find("WARN: Writing contents to file '" + path + "' failed, no output stream could be created.\n"),
            std::string::npos)
      << Log();
  // The folder that WriteAll tries to create for the file is named with a trailing slash, and
  // Create logs its own warning beside WriteAll's.
  EXPECT_NE(Log().find("WARN: vorn::File::Create: Failed creating '" + blocker + "/' (error: '"), std::string::npos)
      << Log();
  // The failed write leaves the blocking file's contents unchanged.
  EXPECT_EQ(File::ReadAll(blocker), (std::vector<uint8_t>{'x'}));
}

TEST_F(FileTest, FailedReplaceLeavesNoTemporaryFile) {
  // A directory at the file's path makes the final rename fail after the temporary file was written.
  std::string target = root_ + "isdir";
  ASSERT_TRUE(File::Create(target + "/"));
  EXPECT_FALSE(File::WriteAll(target, "abc", 3));
  EXPECT_NE(Log().find("WARN: Writing contents to file '" + target + "' failed"), std::string::npos) << Log();
  // ScanForChildren lists files only, so the directory at the target is not listed and an empty
  // result means no temporary file remains.
  auto left = File::ScanForChildren(root_, "*");
  ASSERT_TRUE(left.has_value());
  EXPECT_TRUE(left->empty()) << "no temporary file is left behind";
}

TEST_F(FileTest, WriteAllThroughALinkKeepsTheLinkAndFillsItsTarget) {
  // A relative link to a link in another folder: both stay links, the final target gets the bytes, and the
  // temporary file was made beside the target (nothing is left in either folder).
  ASSERT_TRUE(File::Create(root_ + "real/"));
  ASSERT_TRUE(File::WriteAll(root_ + "real/report.json", "old", 3));
  ASSERT_EQ(chmod((root_ + "real/report.json").c_str(), 0600), 0);
  // The relative target is resolved against the link's own folder, root_, so middle points at
  // real/report.json.
  ASSERT_EQ(symlink("real/report.json", (root_ + "middle").c_str()), 0);
  // report.json points to middle by an absolute path, so WriteAll must follow two links to reach
  // the real file.
  ASSERT_EQ(symlink((root_ + "middle").c_str(), (root_ + "report.json").c_str()), 0);
  ASSERT_TRUE(File::WriteAll(root_ + "report.json", "{}", 2));
  EXPECT_TRUE(std::filesystem::is_symlink(root_ + "report.json"));
  EXPECT_TRUE(std::filesystem::is_symlink(root_ + "middle"));
  EXPECT_EQ(File::ReadAll(root_ + "real/report.json"), (std::vector<uint8_t>{'{', '}'}));
  struct stat st{};
  ASSERT_EQ(stat((root_ + "real/report.json").c_str(), &st), 0);
  // The file was set to 0600 before the write and must still have that mode after being replaced.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the target keeps its permissions";

  // A dangling link gets its target made.
  ASSERT_EQ(symlink("real/new.png", (root_ + "new.png").c_str()), 0);
  ASSERT_TRUE(File::WriteAll(root_ + "new.png", "p", 1));
  EXPECT_TRUE(std::filesystem::is_symlink(root_ + "new.png"));
  EXPECT_EQ(File::ReadAll(root_ + "real/new.png"), (std::vector<uint8_t>{'p'}));
  std::vector<std::string> names;
  // The directory iterator does not follow directory links, and the expected list of six names
  // shows no temporary file in either folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"middle", "new.png", "new.png", "real", "report.json", "report.json"}));
}

TEST_F(FileTest, WriteAllRefusesWhatIsNotARegularFileAndLeavesItAlone) {
  const std::string fifo = root_ + "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = root_ + "folder";
  ASSERT_TRUE(File::Create(folder + "/"));
  const std::string linkToFifo = root_ + "to-fifo";
  ASSERT_EQ(symlink(fifo.c_str(), linkToFifo.c_str()), 0);
  const std::string loop = root_ + "loop";
  // A link to itself never resolves, so it can be neither read through nor replaced.
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  std::vector<std::string> refused = {fifo, folder, linkToFifo, loop};
  // As root a device node would be replaced by a rename; /dev/full must stay the device it is.
  struct stat device{};
  const bool haveDevice = stat("/dev/full", &device) == 0 && S_ISCHR(device.st_mode);
  if (haveDevice) refused.push_back("/dev/full");
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    // Clearing the capture means the substr below sees only this path's output, which must be
    // exactly one warning.
    log_.out.str("");
    EXPECT_FALSE(File::IsReplaceableFile(path));
    EXPECT_FALSE(File::WriteAll(path, "x", 1));
    EXPECT_EQ(Log().substr(Log().find("WARN: ")),
              "WARN: Writing contents to file '" + path + "' failed, it is not a regular file.\n");
  }
  // lstat checks each refused object itself, not a link target, and finds it still the same kind
  // of object.
  struct stat st{};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(std::filesystem::is_symlink(linkToFifo));
  if (haveDevice) {
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, device.st_rdev);
  }
  // A path that does not exist yet, even one under a missing folder, counts as replaceable, since
  // WriteAll would create it.
  EXPECT_TRUE(File::IsReplaceableFile(root_ + "missing/file"));
}

TEST_F(FileTest, ScanRecursesFiltersAndSkipsSymlinkLoops) {
  ASSERT_TRUE(File::WriteAll(root_ + "a.png", "1", 1));
  ASSERT_TRUE(File::WriteAll(root_ + "b.txt", "1", 1));
  ASSERT_TRUE(File::WriteAll(root_ + "nopng", "1", 1));
  ASSERT_TRUE(File::WriteAll(root_ + "sub/c.jpg", "1", 1));
  ASSERT_TRUE(File::WriteAll(root_ + "sub/deeper/d.png", "1", 1));
  // This link points back to the root folder; the scan must not follow it, or it would recurse
  // without end.
  ASSERT_EQ(symlink(root_.c_str(), (root_ + "sub/loop").c_str()), 0);
  ASSERT_EQ(symlink((root_ + "a.png").c_str(), (root_ + "sub/alias.png").c_str()), 0);
  ASSERT_EQ(symlink((root_ + "gone").c_str(), (root_ + "sub/dangling.png").c_str()), 0);
  // The scan order is not fixed, so results are sorted; value_or turns a failed scan into an empty
  // list after the failure is recorded.
  auto sortedScan = [&](const char* filter) {
    auto found = File::ScanForChildren(root_, filter);
    EXPECT_TRUE(found.has_value()) << filter;
    std::vector<std::string> sorted = found.value_or(std::vector<std::string>{});
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  };
  // A link to a file is listed; links to a directory or to nothing are not, and the name must carry the dot.
  const std::vector<std::string> pictures = {root_ + "a.png", root_ + "sub/alias.png", root_ + "sub/c.jpg",
                                             root_ + "sub/deeper/d.png"};
  EXPECT_EQ(sortedScan(".png;.jpg"), pictures);
  // The leading dot is optional in the filter, but "nopng" has no dot, so it never matches "png".
  EXPECT_EQ(sortedScan("png;jpg"), pictures);
  EXPECT_EQ(sortedScan("*"), (std::vector<std::string>{root_ + "a.png", root_ + "b.txt", root_ + "nopng",
                                                       root_ + "sub/alias.png", root_ + "sub/c.jpg",
                                                       root_ + "sub/deeper/d.png"}));

  // A file is not a folder: the scan returns no value and logs an error naming the path.
  EXPECT_FALSE(File::ScanForChildren(root_ + "a.png", "*").has_value());
  EXPECT_NE(Log().find("ERRR: vorn::File::ScanForChildren: '" + root_ +
                       "a.png' is not a directory, cannot scan for child files\n"),
            std::string::npos)
      << Log();
  EXPECT_FALSE(File::ScanForChildren(root_ + "nothere/", "*").has_value());
}

TEST_F(FileTest, ModificationTimeAndDelete) {
  std::string path = root_ + "m.txt";
  ASSERT_TRUE(File::WriteAll(path, "1", 1));
  auto time = File::GetModificationTime(path);
  ASSERT_TRUE(time.has_value());
  DateTime now = DateTime::UTCNow();
  // Only the year is compared, so the check does not depend on how long the write took.
  EXPECT_EQ(time->year, now.year);
  EXPECT_TRUE(File::DeleteFile(path));
  EXPECT_FALSE(File::Exists(path));
  // Deleting an already-deleted file fails and logs a warning naming it.
  EXPECT_FALSE(File::DeleteFile(path));
  EXPECT_NE(Log().find("WARN: vorn::File::DeleteFile: Could not delete file '" + path + "'. Error "),
            std::string::npos);
  // The time of a missing file is absent and an error is logged; the expected text must match the
  // library's message character for character.
  EXPECT_FALSE(File::GetModificationTime(path).has_value());
  EXPECT_NE(Log().find("ERRR: vorn::File::GetModificationTime: Failed retreiving attributes for file '" + path +
                       "'. Error: "),
            std::string::npos)
      << Log();
}

}  // namespace
}  // namespace vorn
