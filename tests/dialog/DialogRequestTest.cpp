// Requests and the dialog's actions without a window: Finish with every kind of name, the end of a
// cancelled request, and creating and deleting entries, including the refusals in the virtual folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "DialogTestSupport.h"
#include "dialog/DialogPaths.h"
#include "dialog/FileBrowserDialog.h"
#include "tests/support/LogCapture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::Names;

class DialogRequestTest : public ::testing::Test {
 protected:
  DialogRequestTest() {
    tree.Directory("files/Pictures");
    tree.File("files/photo.png", "png");
    tree.File("files/Pictures/deep.png", "deep");
    platform = new test::FakePlatform({tree.Path("files/")}, {"/"}, &beeps);
    dialog = std::make_unique<FileBrowserDialog>(std::unique_ptr<DialogPlatform>(platform));
    dialog->thumbnailTextureCreator = textures.Creator();
    dialog->thumbnailTextureDestroyer = textures.Destroyer();
  }
  FileBrowser& Browser() { return dialog->Browser(); }

  test::TempTree tree;
  int beeps = 0;
  test::FakeTextures textures;
  test::FakePlatform* platform = nullptr;
  std::unique_ptr<FileBrowserDialog> dialog;
};

struct FinishCase {
  const char* name;
  std::string typed;  // "<root>" stands for the temporary folder
  bool succeeds;
  std::string chosen;  // relative to the temporary folder; empty: no file
  bool stillOpen;
  std::string directory;  // the folder shown afterwards, relative to the temporary folder
};

void PrintTo(const FinishCase& c, std::ostream* os) { *os << c.name; }

class DialogFinishTest : public DialogRequestTest, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(DialogFinishTest, ChoosesFilesOpensFoldersAndRefusesMissingNames) {
  const FinishCase& c = GetParam();
  std::string typed = c.typed;
  if (typed.starts_with("<root>")) typed = tree.Root() + typed.substr(6);
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Path("files/")));
  EXPECT_EQ(dialog->Finish(typed), c.succeeds);
  EXPECT_EQ(dialog->HasChosenFile(), !c.chosen.empty());
  EXPECT_EQ(dialog->ChosenFile(), c.chosen.empty() ? "" : tree.Path(c.chosen));
  EXPECT_EQ(dialog->IsRequestOpen("key"), c.stillOpen);
  EXPECT_EQ(dialog->IsRequestFinished("key"), !c.stillOpen);
  EXPECT_EQ(Browser().CurrentDirectory(), tree.Path(c.directory));
}

INSTANTIATE_TEST_SUITE_P(
    Names, DialogFinishTest,
    ::testing::Values(
        FinishCase{"Empty", "", true, "", false, "files/"},
        FinishCase{"Relative", "photo.png", true, "files/photo.png", false, "files/"},
        FinishCase{"RelativeBelow", "Pictures/deep.png", true, "files/Pictures/deep.png", false, "files/"},
        FinishCase{"Absolute", "<root>files/Pictures/deep.png", true, "files/Pictures/deep.png", false, "files/"},
        FinishCase{"DotDot", "../files/./photo.png", true, "files/photo.png", false, "files/"},
        FinishCase{"Missing", "nothing.png", false, "", true, "files/"},
        FinishCase{"MissingAbsolute", "<root>nothing.png", false, "", true, "files/"},
        // A folder is opened, never returned as the chosen file.
        FinishCase{"Folder", "Pictures", true, "", true, "files/Pictures/"},
        FinishCase{"FolderWithSlash", "Pictures/", true, "", true, "files/Pictures/"},
        FinishCase{"AbsoluteFolder", "<root>", true, "", true, ""}),
    [](const ::testing::TestParamInfo<FinishCase>& info) { return std::string(info.param.name); });

// Whoever takes a chosen file opens it: a FIFO, a device or a socket is refused, looked up but never opened,
// with the reason kept for the dialog and logged; the request stays open and the next name clears the reason.
TEST_F(DialogRequestTest, FilesThatAreNoRegularFilesAreRefusedUnopened) {
  LogCapture log;
  ASSERT_EQ(mkfifo(tree.Path("files/pipe.png").c_str(), 0600), 0);
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Path("files/")));
  const auto& entries = Browser().Entries();
  const auto pipe = std::find_if(entries.begin(), entries.end(), [](const FileDialogEntry& e) { return e.name == "pipe.png"; });
  ASSERT_NE(pipe, entries.end());
  EXPECT_TRUE(pipe->isSpecial);
  EXPECT_FALSE(pipe->isDirectory);
  const struct {
    std::string typed, path, kind;
  } cases[] = {{"pipe.png", tree.Path("files/pipe.png"), "a FIFO"},
               {"/dev/null", "/dev/null", "a character device"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    log.Clear();
    EXPECT_FALSE(dialog->Finish(c.typed));
    const std::string refusal = "'" + c.path + "' is not a regular file (" + c.kind + "); it cannot be chosen.";
    EXPECT_EQ(dialog->Refusal(), refusal);
    EXPECT_EQ(log.Messages(LogWarning), std::vector<std::string>{"FileBrowserDialog: " + refusal});
    EXPECT_TRUE(dialog->IsRequestOpen("key"));
    EXPECT_FALSE(dialog->HasChosenFile());
  }
  EXPECT_TRUE(dialog->Finish("photo.png"));
  EXPECT_EQ(dialog->Refusal(), "");
  EXPECT_EQ(dialog->ChosenFile(), tree.Path("files/photo.png"));
}

TEST_F(DialogRequestTest, FolderChosenByNameGoesIntoTheHistory) {
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Path("files/")));
  ASSERT_TRUE(dialog->Finish("Pictures"));
  EXPECT_EQ(Browser().BackHistory().back(), tree.Path("files/"));
  EXPECT_EQ(Names(Browser().Entries()), std::vector<std::string>{"deep.png"});
}

TEST_F(DialogRequestTest, RelativeNamesInVirtualFoldersLeadNowhere) {
  // The process's own folder has a file of that name: it must not be what "Quick Access/photo.png" means.
  const fs::path previous = fs::current_path();
  fs::current_path(tree.Path("files/"));
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", ""));
  Browser().Navigate(DialogPath::kQuickAccess, true);
  EXPECT_FALSE(dialog->Finish("photo.png"));
  EXPECT_TRUE(dialog->IsRequestOpen("key"));
  EXPECT_TRUE(dialog->Finish(tree.Path("files/photo.png")));
  EXPECT_EQ(dialog->ChosenFile(), tree.Path("files/photo.png"));
  fs::current_path(previous);
}

TEST_F(DialogRequestTest, CancelledRequestEndsSoTheNextOneCanBegin) {
  ASSERT_TRUE(dialog->BeginRequest("first", "Title", "", tree.Path("files/")));
  // While it is open, another request is refused and changes nothing.
  EXPECT_FALSE(dialog->BeginRequest("second", "Other", kPluginFileFilter, tree.Path("files/Pictures/")));
  EXPECT_TRUE(dialog->IsRequestOpen("first"));
  EXPECT_EQ(Browser().CurrentDirectory(), tree.Path("files/"));
  EXPECT_TRUE(Browser().Filters().names.empty());

  ASSERT_TRUE(dialog->Finish(""));  // what Cancel does
  EXPECT_FALSE(dialog->ShowRequest("first"));
  EXPECT_FALSE(dialog->HasChosenFile());
  EXPECT_FALSE(dialog->IsRequestOpen("first"));
  EXPECT_TRUE(dialog->IsRequestFinished("first"));
  EXPECT_FALSE(dialog->IsRequestFinished("second"));

  // A caller that never ends the cancelled request can still begin the next one.
  ASSERT_TRUE(dialog->BeginRequest("second", "Other", kPluginFileFilter, tree.Path("files/Pictures/")));
  EXPECT_TRUE(dialog->IsRequestOpen("second"));
  EXPECT_FALSE(dialog->IsRequestFinished("first"));
  EXPECT_EQ(Browser().CurrentDirectory(), tree.Path("files/Pictures/"));
  ASSERT_TRUE(dialog->Finish("deep.png"));
  EXPECT_FALSE(dialog->ShowRequest("first"));
  EXPECT_TRUE(dialog->ShowRequest("second"));
  EXPECT_TRUE(dialog->ShowRequest("second"));  // until EndRequest
  EXPECT_EQ(dialog->ChosenFile(), tree.Path("files/Pictures/deep.png"));
  dialog->EndRequest();
  EXPECT_FALSE(dialog->ShowRequest("second"));
  EXPECT_FALSE(dialog->HasChosenFile());
  // And one that does end it cleanly begins again too.
  ASSERT_TRUE(dialog->BeginRequest("first", "Title", "", ""));
  ASSERT_TRUE(dialog->Finish(""));
  dialog->EndRequest();
  EXPECT_TRUE(dialog->BeginRequest("first", "Title", "", ""));
}

TEST_F(DialogRequestTest, CreatesEntriesWithoutReplacingExistingOnes) {
  LogCapture log;
  tree.File("files/notes.txt", "keep me");
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Path("files/")));

  EXPECT_TRUE(dialog->CreateEntry("new.txt", false));
  EXPECT_TRUE(fs::is_regular_file(tree.Path("files/new.txt")));
  EXPECT_EQ(fs::file_size(tree.Path("files/new.txt")), 0u);
  EXPECT_TRUE(dialog->CreateEntry("made", true));
  EXPECT_TRUE(fs::is_directory(tree.Path("files/made")));
  EXPECT_EQ(Names(Browser().Entries()),
            (std::vector<std::string>{"made/", "Pictures/", "new.txt", "notes.txt", "photo.png"}));
  EXPECT_EQ(beeps, 0);

  // An existing name is an error with a beep, and the file keeps its contents.
  EXPECT_FALSE(dialog->CreateEntry("notes.txt", false));
  EXPECT_EQ(tree.Read("files/notes.txt"), "keep me");
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(log.Contains(
      LogWarning, "FileBrowserDialog: Failed creating '" + tree.Path("files/notes.txt") + "' (error: 'File exists')."));
  EXPECT_FALSE(dialog->CreateEntry("Pictures", true));
  EXPECT_FALSE(dialog->CreateEntry("Pictures", false));
  EXPECT_EQ(tree.Read("files/Pictures/deep.png"), "deep");
  EXPECT_EQ(beeps, 3);
}

TEST_F(DialogRequestTest, DeletesFilesAndEmptyFoldersOnly) {
  tree.Directory("files/empty");
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Path("files/")));
  ASSERT_EQ(Names(Browser().Entries()), (std::vector<std::string>{"empty/", "Pictures/", "photo.png"}));
  EXPECT_FALSE(dialog->DeleteEntry(1));  // not empty
  EXPECT_TRUE(fs::exists(tree.Path("files/Pictures/deep.png")));
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(dialog->DeleteEntry(2));
  EXPECT_FALSE(fs::exists(tree.Path("files/photo.png")));
  EXPECT_TRUE(dialog->DeleteEntry(0));
  EXPECT_FALSE(fs::exists(tree.Path("files/empty")));
  EXPECT_EQ(Names(Browser().Entries()), std::vector<std::string>{"Pictures/"});
  EXPECT_FALSE(dialog->DeleteEntry(5));
  EXPECT_EQ(beeps, 2);
}

TEST_F(DialogRequestTest, VirtualFoldersRefuseCreateAndDelete) {
  // Folders named like the virtual ones in the process's folder are where a careless path would land.
  tree.Directory("cwd/Quick Access");
  tree.Directory("cwd/This PC");
  const fs::path previous = fs::current_path();
  fs::current_path(tree.Path("cwd/"));
  tree.Directory("files/emptyvolume");
  platform = new test::FakePlatform({tree.Path("files/emptyvolume/")}, {"/", tree.Path("files/emptyvolume/")}, &beeps);
  dialog = std::make_unique<FileBrowserDialog>(std::unique_ptr<DialogPlatform>(platform));
  LogCapture log;
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", ""));
  for (std::string_view folder : {DialogPath::kQuickAccess, DialogPath::kThisPC}) {
    Browser().Navigate(folder, false);
    const size_t shown = Browser().Entries().size();
    EXPECT_FALSE(dialog->CreateEntry("x", false)) << folder;
    EXPECT_FALSE(dialog->CreateEntry("y", true)) << folder;
    EXPECT_FALSE(dialog->DeleteEntry(shown - 1)) << folder;  // the empty folder, deletable on its own
    EXPECT_TRUE(fs::is_empty(tree.Path("cwd/") + std::string(folder))) << folder;
    EXPECT_EQ(Browser().Entries().size(), shown);
  }
  EXPECT_TRUE(fs::is_directory(tree.Path("files/emptyvolume")));
  EXPECT_EQ(beeps, 6);
  EXPECT_TRUE(log.Contains(LogWarning, "FileBrowserDialog: Cannot create 'x' in Quick Access."));
  EXPECT_TRUE(log.Contains(LogWarning, "FileBrowserDialog: Cannot delete entries of This PC."));
  fs::current_path(previous);
}

}  // namespace
}  // namespace vorn
