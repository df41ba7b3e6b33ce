// The real kavrin program noticing rebuilds of its plugin: a new build replaced by rename and one rewritten in
// place slowly both take over within seconds with the stored value kept, a truncated build is refused with
// its reason in the log and in red under the plugin row while the running build stays, and the private copies
// are gone after the program ends; while it runs no copy stays on disk, and a dead run's copies go at start.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "tests/app/KavrinProgram.h"

namespace kavrin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
}

class HotReloadProgramTest : public KavrinProgramTest {
 protected:
  static std::string Build(const char* name) { return std::string(KAVRIN_TEST_PLUGIN_DIR) + "/lib" + name + ".so"; }
  // The plugin area's middle.
  static uint32_t Output(const Screen& s) { return s.At(kPanelWidth + (s.width - kPanelWidth) / 2, s.height / 2); }
  bool WaitForColour(uint32_t colour, const std::string& what, std::chrono::milliseconds limit = 15s) {
    return WaitForScreen([&](const Screen& s) { return Near(Output(s), colour, 1); }, what, limit);
  }
  // Written beside the file and renamed onto it, as most build tools do.
  void ReplaceByRename(const std::vector<char>& bytes) {
    const std::string temporary = plugin_ + ".part";
    std::ofstream(temporary, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    fs::rename(temporary, plugin_);
  }
  size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }

  std::string plugin_;
};

// Level 0.5 halves the builds' colours: orange (255, 128, 0) and sky blue (0, 128, 255).
const uint32_t kHalfA = Rgb(128, 64, 0);
const uint32_t kHalfB = Rgb(0, 64, 128);

TEST_F(HotReloadProgramTest, RebuildsTakeOverBrokenOnesAreRefusedAndTheCopiesGoAtExit) {
  fs::create_directories(Folder() + "/plugins");
  plugin_ = Folder() + "/plugins/libRebuilt.so";
  fs::copy_file(Build("RebuiltA"), plugin_);
  WriteSettings("KRBL::Level(F)=0.500\n");
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", plugin_}));
  const int pid = program_->Pid();
  ASSERT_TRUE(WaitForColour(kHalfA, "build A at the stored level"));
  const std::string reloaded = "Reloaded plugin " + plugin_;

  ReplaceByRename(ReadBytes(Build("RebuiltB")));
  ASSERT_TRUE(WaitForColour(kHalfB, "build B after a rename"));
  EXPECT_EQ(Count(program_->Output(), reloaded), 1u) << program_->Output();

  // Rewritten in place in two halves with a pause between them longer than two polls: the half file is
  // refused (the running build is loaded from a private copy, so rewriting the file cannot crash it), the
  // whole one taken.
  {
    const std::vector<char> bytes = ReadBytes(Build("RebuiltA"));
    std::ofstream out(plugin_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    out.flush();
    std::this_thread::sleep_for(1500ms);
    out.write(bytes.data() + bytes.size() / 2, static_cast<std::streamsize>(bytes.size() - bytes.size() / 2));
  }
  ASSERT_TRUE(WaitForColour(kHalfA, "build A after a slow write"));
  EXPECT_FALSE(program_->WaitForExit(0ms).has_value());
  EXPECT_EQ(Count(program_->Output(), reloaded), 2u) << program_->Output();

  // A truncated build: refused with its reason, the running build stays, the reason shows in red.
  std::vector<char> cut = ReadBytes(Build("RebuiltB"));
  cut.resize(cut.size() / 2);
  ReplaceByRename(cut);
  const std::string refusal = "Failed loading ffgl plugin from '" + plugin_ + "', error: the file is truncated: ";
  const size_t refusalsBefore = Count(program_->Output(), refusal);
  ASSERT_TRUE(vorn::WaitUntil([&] { return Count(program_->Output(), refusal) > refusalsBefore; }, 15s))
      << program_->Output();
  ASSERT_TRUE(WaitForScreen(
      [](const Screen& s) {
        // Under the plugin row, where the Input 1 row was: the red of the failure's text.
        for (int y = RowCentre(2) - 9; y < RowCentre(4); ++y)
          for (int x = 0; x < kPanelWidth; ++x) {
            const uint32_t c = s.At(x, y);
            if ((c >> 16) > 200 && ((c >> 8) & 0xFF) < 110 && (c & 0xFF) < 110) return true;
          }
        return false;
      },
      "the reason in red under the plugin row"));
  std::this_thread::sleep_for(1500ms);
  const Screen after = Capture();
  EXPECT_TRUE(Near(Output(after), kHalfA, 1)) << Hex(Output(after));
  EXPECT_EQ(Count(program_->Output(), reloaded), 2u);
  EXPECT_NE(LogText().find("the file is truncated"), std::string::npos);

  QuitWithEscape();
  EXPECT_NE(SettingsText().find("loadedPlugin=" + plugin_ + "\n"), std::string::npos) << SettingsText();
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / ("kavrin-" + std::to_string(pid))));
}

// Each build's private copy goes as soon as it is loaded: while the plugin runs its folder holds no file, the
// running code is mapped from copies no longer on disk, and rebuilds and a reload of the same build still take
// over. A folder that a Kavrin which died left behind is removed when the next one starts.
TEST_F(HotReloadProgramTest, CopiesLeaveTheDiskOnceLoadedAndDeadRunsLeftoversGoAtStart) {
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const fs::path leftover = fs::temp_directory_path() / ("kavrin-" + std::to_string(ended));
  fs::create_directories(leftover);
  std::ofstream(leftover / "1-libRebuilt.so") << "a copy of a run that died";

  fs::create_directories(Folder() + "/plugins");
  plugin_ = Folder() + "/plugins/libRebuilt.so";
  fs::copy_file(Build("RebuiltA"), plugin_);
  WriteSettings("KRBL::Level(F)=0.500\n");
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", plugin_}));
  const int pid = program_->Pid();
  const fs::path own = fs::temp_directory_path() / ("kavrin-" + std::to_string(pid));
  ASSERT_TRUE(WaitForColour(kHalfA, "build A at the stored level"));
  EXPECT_FALSE(fs::exists(leftover));

  const auto filesOnDisk = [&] {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(own, error))
      names.push_back(entry.path().filename().string());
    return names;
  };
  const auto expectOnlyMappedCopies = [&](size_t builds) {
    EXPECT_EQ(filesOnDisk(), std::vector<std::string>{});
    const std::map<std::string, bool> copies = MappedPluginCopies();
    EXPECT_EQ(copies.size(), builds);
    for (const auto& [path, deleted] : copies) EXPECT_TRUE(deleted) << path << " is still on disk";
  };
  expectOnlyMappedCopies(1);

  ReplaceByRename(ReadBytes(Build("RebuiltB")));
  ASSERT_TRUE(WaitForColour(kHalfB, "build B after a rename"));
  expectOnlyMappedCopies(2);

  // The same build again (the file only touched): loaded from a copy of its own, which goes too. (The log
  // folds the repeated "Reloaded" line, so the mapped copies tell that it was taken.)
  fs::last_write_time(plugin_, fs::file_time_type::clock::now());
  ASSERT_TRUE(vorn::WaitUntil([&] { return MappedPluginCopies().size() == 3; }, 15s));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(Near(Output(Capture()), kHalfB, 1));
  expectOnlyMappedCopies(3);
  EXPECT_EQ(LogText().find(own.string()), std::string::npos) << "the log names a private copy";
  EXPECT_EQ(program_->Output().find("Failed"), std::string::npos) << program_->Output();

  QuitWithEscape();
  EXPECT_FALSE(fs::exists(own));
}

}  // namespace
}  // namespace kavrin::test
