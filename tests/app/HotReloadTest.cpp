// Hot reload in this process: when the watcher takes a new build (only once it stands still), the private
// copies, and the plugin stage's reload of a rebuilt test plugin: the running values carried over by name, and
// broken builds that leave the running plugin alone with their reason.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/HotReload.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "app/PluginStage.h"
#include "app/UserSettings.h"
#include "tests/app/PluginTestSupport.h"

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "hot_reload_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern + "/";
  }
  ~TempFolder() {
    std::error_code error;
    fs::remove_all(root_, error);
  }
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Replaces the file as a build tool does: written beside it, then renamed onto it.
void Replace(const std::string& path, const std::string& source, size_t bytes = std::string::npos) {
  std::ifstream in(source, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
  if (bytes < data.size()) data.resize(bytes);
  const std::string temporary = path + ".tmp";
  std::ofstream(temporary, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  fs::rename(temporary, path);
}

TEST(PluginFileWatcher, TakesABuildOnlyOnceTwoPollsAgreeAndEachBuildOnce) {
  TempFolder folder;
  const std::string path = folder.Root() + "libPlugin.so";
  Write(path, "build 1");
  PluginFileWatcher watcher;
  watcher.Watch(path, ReadPluginFileStamp(path));
  EXPECT_FALSE(watcher.Poll()) << "the running build";

  // Still being written: every poll sees another size.
  Write(path, "build 2, first part");
  EXPECT_FALSE(watcher.Poll());
  Write(path, "build 2, first part and the second");
  EXPECT_FALSE(watcher.Poll());
  EXPECT_TRUE(watcher.Poll()) << "stood still over two polls";
  watcher.Taken(ReadPluginFileStamp(path));
  EXPECT_FALSE(watcher.Poll());
  EXPECT_FALSE(watcher.Poll());

  // Deleted (a clean rebuild) is never taken; the build that follows is, once it stands still.
  fs::remove(path);
  EXPECT_FALSE(watcher.Poll());
  EXPECT_FALSE(watcher.Poll());
  Write(path, "build 3");
  EXPECT_FALSE(watcher.Poll());
  EXPECT_TRUE(watcher.Poll());
  // A build that was taken and failed is not tried again until the file changes.
  watcher.Taken(ReadPluginFileStamp(path));
  EXPECT_FALSE(watcher.Poll());
  // Replaced by rename with the same size: still a new build.
  Write(path + ".new", "build 4");
  fs::rename(path + ".new", path);
  EXPECT_FALSE(watcher.Poll());
  EXPECT_TRUE(watcher.Poll());
  watcher.Stop();
  EXPECT_FALSE(watcher.Poll());
}

TEST(PrivatePluginCopies, UniqueCopiesInAPrivateFolderGoneWithTheOwner) {
  TempFolder folder;
  const std::string path = folder.Root() + "libPlugin.so";
  Write(path, "contents");
  const std::string privateFolder = PrivatePluginCopies::Folder();
  EXPECT_EQ(privateFolder, (fs::temp_directory_path() / ("kavrin-" + std::to_string(getpid()))).string() + "/");
  std::string first, second;
  {
    PrivatePluginCopies copies;
    std::string error;
    first = copies.Copy(path, error);
    second = copies.Copy(path, error);
    ASSERT_FALSE(first.empty()) << error;
    ASSERT_FALSE(second.empty()) << error;
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(privateFolder, 0), 0u) << first;
    std::ifstream in(second);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "contents");
    struct stat info {};
    ASSERT_EQ(stat(privateFolder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(copies.Copy(folder.Root() + "missing.so", error).empty());
    EXPECT_NE(error.find("cannot copy it to " + privateFolder), std::string::npos) << error;
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_FALSE(fs::exists(privateFolder));
}

TEST(PrivatePluginCopies, FoldersOfEndedProcessesAreRemovedOthersKept) {
  // A process number nobody has any more: a child that has ended and been waited for.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const fs::path base = fs::temp_directory_path();
  const fs::path abandoned = base / ("kavrin-" + std::to_string(ended));
  const fs::path running = base / ("kavrin-" + std::to_string(getppid()));
  const fs::path other = base / ("kavrin-" + std::to_string(ended) + "x");
  const bool runningExisted = fs::exists(running);
  for (const fs::path& folder : {abandoned, running, other}) {
    fs::create_directories(folder);
    Write((folder / "1-libPlugin.so").string(), "copy");
  }
  PrivatePluginCopies::RemoveAbandonedFolders();
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(running / "1-libPlugin.so"));
  EXPECT_TRUE(fs::exists(other / "1-libPlugin.so"));
  if (!runningExisted) fs::remove_all(running);
  fs::remove_all(other);
}

// The window run's plugin stage reloading the rebuilt test plugin, without a run: the context is current on
// the test's thread as the render thread has it.
class ReloadTest : public PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    path_ = plugins_.Root() + "libRebuilt.so";
    Replace(path_, TestPlugin("RebuiltA"));
    settings_ = std::make_unique<UserSettings>(data_.Root() + "UserSettings.txt");
    stage_ = std::make_unique<PluginStage>(&Context(), PluginStage::Setup{"ReloadTest", settings_.get(), true});
    ASSERT_TRUE(stage_->SelectPlugin(path_));
  }
  void TearDown() override {
    stage_.reset();
    PluginHostTest::TearDown();
  }
  std::string Build() { return stage_->Instance()->GetDefaultText(1); }

  TempFolder data_;
  TempFolder plugins_;
  std::string path_;
  std::unique_ptr<UserSettings> settings_;
  std::unique_ptr<PluginStage> stage_;
};

TEST_F(ReloadTest, TheNewBuildRunsWithTheRunningValuesAndThePathStays) {
  EXPECT_EQ(Build(), "A");
  // Set on the instance only, as the plugin or an unsaved edit would leave it: the running value counts.
  stage_->Instance()->SetNumberValue(0, 0.25f);
  stage_->Instance()->SetTextValue(1, "edited");
  const PluginInstance* before = stage_->Instance();
  Replace(path_, TestPlugin("RebuiltB"));
  log_.Clear();
  ASSERT_TRUE(stage_->ReloadPlugin());
  EXPECT_NE(stage_->Instance(), before);
  EXPECT_EQ(Build(), "B");
  EXPECT_EQ(stage_->Instance()->GetNumberValue(0), 0.25f);
  EXPECT_EQ(stage_->Instance()->GetTextValue(1), "edited");
  EXPECT_TRUE(log_.Contains(vorn::LogInfo, "Reloaded plugin " + path_));
  EXPECT_TRUE(stage_->ReloadFailure().empty());
  // The user's file stays the plugin's path, never the private copy.
  EXPECT_EQ(settings_->LoadedPlugin(), path_);
  EXPECT_EQ(stage_->Library()->SourcePath(), path_);
  // Loaded from a copy: the user's file is not mapped, so rewriting it in place cannot touch the running code.
  std::ifstream maps("/proc/self/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)), {});
  EXPECT_EQ(mapped.find(path_), std::string::npos);
}

TEST_F(ReloadTest, BrokenBuildsLeaveTheRunningPluginAndSayWhy) {
  stage_->Instance()->SetNumberValue(0, 0.5f);
  const PluginInstance* running = stage_->Instance();
  struct Case {
    const char* name;
    std::string source;
    size_t bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"cut in half", TestPlugin("RebuiltB"), fs::file_size(TestPlugin("RebuiltB")) / 2,
       "Failed loading ffgl plugin from '" + path_ + "', error: the file is truncated: "},
      {"no plugMain", TestPlugin("NoPlugMain"), std::string::npos,
       "Failed loading ffgl plugin from '" + path_ + "', dll lacks plugMain function"},
      {"initialisation fails", TestPlugin("InitFails"), std::string::npos,
       "Failed loading ffgl plugin from '" + path_ + "', plugin's initialization failed."},
      {"no instance", TestPlugin("NoInstance"), std::string::npos,
       "Failed reloading plugin '" + path_ + "', the plugin gave no instance."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Replace(path_, c.source, c.bytes);
    log_.Clear();
    EXPECT_FALSE(stage_->ReloadPlugin());
    EXPECT_EQ(stage_->Instance(), running);
    EXPECT_EQ(stage_->Instance()->GetNumberValue(0), 0.5f);
    EXPECT_EQ(stage_->ReloadFailure().rfind(c.reason, 0), 0u) << stage_->ReloadFailure();
    ASSERT_EQ(log_.Errors().size(), 1u);
    EXPECT_EQ(log_.Errors()[0], stage_->ReloadFailure());
  }
  // The next good build clears the reason.
  Replace(path_, TestPlugin("RebuiltB"));
  ASSERT_TRUE(stage_->ReloadPlugin());
  EXPECT_EQ(Build(), "B");
  EXPECT_EQ(stage_->Instance()->GetNumberValue(0), 0.5f);
  EXPECT_TRUE(stage_->ReloadFailure().empty());
}

TEST_F(ReloadTest, PollingReloadsAStableNewBuildOnceAndWaitsOutAWrite) {
  int64_t now = 1'000'000'000'000;
  auto poll = [&] {
    now += PluginFileWatcher::kPeriodNs;
    stage_->PollPluginFile(now);
  };
  poll();
  poll();
  EXPECT_EQ(Build(), "A");
  // Half written at one poll, whole at the next: taken only after it stood still.
  Replace(path_, TestPlugin("RebuiltB"), 1000);
  poll();
  Replace(path_, TestPlugin("RebuiltB"));
  poll();
  EXPECT_EQ(Build(), "A");
  EXPECT_TRUE(stage_->ReloadFailure().empty());
  poll();
  EXPECT_EQ(Build(), "B");
  const PluginInstance* reloaded = stage_->Instance();
  // Polls closer together than the period do nothing.
  stage_->PollPluginFile(now + 1);
  poll();
  poll();
  EXPECT_EQ(stage_->Instance(), reloaded) << "one reload per build";
}

}  // namespace
}  // namespace kavrin::test
