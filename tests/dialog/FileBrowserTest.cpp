// The dialog's folder logic on temporary folders: listing with search and filters, sorting, history, the
// virtual folders, Quick Access and the folder tree.
#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "dialog/DialogPaths.h"
#include "dialog/FileBrowserDialog.h"
#include "tests/support/LogCapture.h"

namespace vorn {
namespace {

using test::Names;

// Fixture for the folder logic: under a temporary tree it makes home and mnt/usb, and the fake
// platform reports home as the one user folder and "/" plus usb as the volumes. So Quick Access
// lists one entry and This PC lists two. The dialog owns the platform through the unique_ptr, so
// the raw platform pointer is only good while dialog exists.
class DialogBrowserTest : public ::testing::Test {
 protected:
  DialogBrowserTest() {
    tree.Directory("home");
    tree.Directory("mnt/usb");
    platform = new test::FakePlatform({tree.Path("home/")}, {"/", tree.Path("mnt/usb/")}, &beeps);
    dialog = std::make_unique<FileBrowserDialog>(std::unique_ptr<DialogPlatform>(platform));
    dialog->thumbnailTextureCreator = textures.Creator();
    dialog->thumbnailTextureDestroyer = textures.Destroyer();
  }
  FileBrowser& Browser() { return dialog->Browser(); }

  test::TempTree tree;
  int beeps = 0;
  test::FakeTextures textures;
  test::FakePlatform* platform = nullptr;
  // Declared last so it is destroyed first, while textures (whose callables it holds) and beeps
  // (which the platform increments) still exist.
  std::unique_ptr<FileBrowserDialog> dialog;
};

// filter is the text given to BeginRequest, selectedFilter a combo index (0 keeps the one
// BeginRequest picks), search is skipped when empty, and shown holds the expected names with
// folders ending in "/".
struct ListCase {
  const char* name;
  const char* filter;
  int selectedFilter;
  const char* search;
  std::vector<std::string> shown;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class DialogListTest : public DialogBrowserTest, public ::testing::WithParamInterface<ListCase> {};

// Upper-case extensions and a folder named sub.so let the cases show that filters compare
// extensions with case and never hide folders. In the Everything order, effect.so precedes
// EFFECT2.SO because after lower-casing, '.' sorts below '2'.
TEST_P(DialogListTest, SearchesFiltersAndSorts) {
  const ListCase& c = GetParam();
  tree.Directory("files/Pictures");
  tree.Directory("files/sub.so");
  for (const char* name : {"photo.png", "Photo2.PNG", "notes.txt", "effect.so", "EFFECT2.SO"}) {
    tree.File(std::string("files/") + name);
  }
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", c.filter, tree.Path("files/")));
  if (c.selectedFilter != 0) Browser().SelectFilter(c.selectedFilter);
  if (*c.search) Browser().SetSearch(c.search);
  EXPECT_EQ(Names(Browser().Entries()), c.shown);
  EXPECT_EQ(Browser().CurrentDirectory(), tree.Path("files/"));
}

// In ImagesThenAll, index 1 selects the second name, the ",.*" all-files entry, so nothing is
// filtered out.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialogListTest,
    ::testing::Values(
        ListCase{"Everything",
                 "",
                 0,
                 "",
                 {"Pictures/", "sub.so/", "effect.so", "EFFECT2.SO", "notes.txt", "photo.png", "Photo2.PNG"}},
        ListCase{"AllFiles",
                 ",.*",
                 0,
                 "",
                 {"Pictures/", "sub.so/", "effect.so", "EFFECT2.SO", "notes.txt", "photo.png", "Photo2.PNG"}},
        // Extensions match case included; folders always show.
        ListCase{"Plugins", kPluginFileFilter, 0, "", {"Pictures/", "sub.so/", "effect.so"}},
        ListCase{"ImagesThenAll",
                 "Images{.png},,.*",
                 1,
                 "",
                 {"Pictures/", "sub.so/", "effect.so", "EFFECT2.SO", "notes.txt", "photo.png", "Photo2.PNG"}},
        // The search ignores case and applies to folders as well.
        ListCase{"SearchCapitals", "", 0, "PNG", {"photo.png", "Photo2.PNG"}},
        ListCase{"SearchFolder", "", 0, "pic", {"Pictures/"}},
        ListCase{"SearchAndFilter", kImageFileFilter, 0, "photo", {"photo.png"}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

struct SortCase {
  const char* name;
  int column;
  int direction;
  std::vector<std::string> order;
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

// Needs no dialog or files: it sorts hand-made entries straight through SortFileDialogEntries.
class DialogSortTest : public ::testing::TestWithParam<SortCase> {};

// Columns are 0 name, 1 date and 2 size. By the expected orders, direction 1 sorts ascending and 0
// or 2 sort descending, with folders kept ahead of files either way.
TEST_P(DialogSortTest, PutsDirectoriesFirstThenOrdersByColumn) {
  const SortCase& c = GetParam();
  auto make = [](const char* name, bool directory, uint64_t size, int64_t time) {
    FileDialogEntry entry;
    entry.name = name;
    entry.isDirectory = directory;
    entry.size = size;
    entry.lastWrite = time;
    return entry;
  };
  std::vector<FileDialogEntry> entries = {make("b.txt", false, 30, 100), make("Zeta", true, 0, 50),
                                          make("A.txt", false, 10, 300), make("alpha", true, 0, 200),
                                          make("ab", false, 20, 200),    make("a", false, 20, 0)};
  // This is the entry "a". It is first among files when ascending and last when descending, as in
  // DateAscending and DateDescending.
  entries.back().lastWrite.reset();  // a time the system could not give sorts first
  SortFileDialogEntries(entries, c.column, c.direction);
  EXPECT_EQ(Names(entries), c.order);
}

// With names lower-cased, "a" precedes "a.txt", and "a.txt" precedes "ab" because '.' is below
// 'b'. Size ties reverse along with the direction: a before ab ascending, ab before a descending.
INSTANTIATE_TEST_SUITE_P(Columns, DialogSortTest,
                         ::testing::Values(
                             // Lower-cased, byte-wise, a shorter prefix first.
                             SortCase{"NameAscending", 0, 1, {"alpha/", "Zeta/", "a", "A.txt", "ab", "b.txt"}},
                             SortCase{"NameDescending", 0, 2, {"Zeta/", "alpha/", "b.txt", "ab", "A.txt", "a"}},
                             SortCase{"DateAscending", 1, 1, {"Zeta/", "alpha/", "a", "b.txt", "ab", "A.txt"}},
                             SortCase{"DateDescending", 1, 0, {"alpha/", "Zeta/", "A.txt", "ab", "b.txt", "a"}},
                             // Equal sizes fall back to the name.
                             SortCase{"SizeAscending", 2, 1, {"alpha/", "Zeta/", "A.txt", "a", "ab", "b.txt"}},
                             SortCase{"SizeDescending", 2, 2, {"Zeta/", "alpha/", "b.txt", "ab", "a", "A.txt"}}),
                         [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

// Size descending puts big.txt (3000 bytes) above small.txt (1 byte). Name descending then swaps
// them. The later BeginRequest shows that the sort survives EndRequest.
TEST_F(DialogBrowserTest, ResortingKeepsTheListedEntries) {
  tree.File("files/big.txt", std::string(3000, 'x'));
  tree.File("files/small.txt", "x");
  tree.Directory("files/dir");
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Path("files/")));
  Browser().SetSort(SortBySize, 2);
  ASSERT_EQ(Names(Browser().Entries()), (std::vector<std::string>{"dir/", "big.txt", "small.txt"}));
  EXPECT_EQ(Browser().Entries()[1].size, 3000u);
  Browser().SetSort(SortByName, 2);
  EXPECT_EQ(Names(Browser().Entries()), (std::vector<std::string>{"dir/", "small.txt", "big.txt"}));
  // The order outlives navigation and requests.
  dialog->EndRequest();
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Path("files/")));
  EXPECT_EQ(Names(Browser().Entries()), (std::vector<std::string>{"dir/", "small.txt", "big.txt"}));
}

// Navigate with true pushes the folder left onto the back history. Back and Forward move folders
// between the two lists, and Up pushes like a navigation.
TEST_F(DialogBrowserTest, BackForwardAndUpFollowTheHistory) {
  tree.Directory("a/b/c");
  const std::string a = tree.Path("a/"), b = tree.Path("a/b/"), c = tree.Path("a/b/c/");
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", a));
  // At the start folder the back history is empty, so Back refuses.
  EXPECT_FALSE(Browser().Back());
  Browser().Navigate(b, true);
  Browser().Navigate("c", true);  // relative to the folder shown
  EXPECT_EQ(Browser().CurrentDirectory(), c);
  EXPECT_TRUE(Browser().Back());
  EXPECT_TRUE(Browser().Back());
  EXPECT_EQ(Browser().CurrentDirectory(), a);
  EXPECT_FALSE(Browser().Back());
  EXPECT_TRUE(Browser().Forward());
  EXPECT_EQ(Browser().CurrentDirectory(), b);
  EXPECT_EQ(Browser().ForwardHistory(), std::vector<std::string>{c});
  // Up goes to the parent with history.
  EXPECT_TRUE(Browser().Up());
  EXPECT_EQ(Browser().CurrentDirectory(), a);
  EXPECT_EQ(Browser().BackHistory().back(), b);
  // Navigating to the folder shown adds nothing to the history.
  const size_t depth = Browser().BackHistory().size();
  Browser().Navigate(a, true);
  EXPECT_EQ(Browser().BackHistory().size(), depth);
  // Neither the filesystem root nor the virtual This PC folder has a parent, so Up reports false
  // and stays put.
  Browser().Navigate("/", true);
  EXPECT_FALSE(Browser().Up());
  Browser().Navigate(DialogPath::kThisPC, true);
  EXPECT_FALSE(Browser().Up());
  // Ending the request empties both histories.
  dialog->EndRequest();
  EXPECT_TRUE(Browser().BackHistory().empty());
  EXPECT_TRUE(Browser().ForwardHistory().empty());
}

// Select(0) fills the file name with the first listed entry. Setting a search re-lists, which
// clears that name. Refresh keeps the search because the folder stays the same, while navigating
// to another folder drops it.
TEST_F(DialogBrowserTest, NavigationClearsSearchOnlyWhenTheFolderChanges) {
  tree.File("files/keep.txt");
  tree.File("files/other.txt");
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Path("files/")));
  Browser().Select(0);
  EXPECT_EQ(Browser().FileName(), "keep.txt");
  Browser().SetSearch("KEEP");
  EXPECT_EQ(Names(Browser().Entries()), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(Browser().FileName(), "");  // every listing clears the chosen name
  Browser().Refresh();
  EXPECT_EQ(Browser().Search(), "KEEP");
  Browser().Navigate(tree.Root(), true);
  EXPECT_EQ(Browser().Search(), "");
}

// Quick Access entries carry the user folder's path with its trailing slash and its last component
// as the name. The volume "/" is named "/", so Names shows it as "//". The search "US" matches usb
// regardless of case and hides "/".
TEST_F(DialogBrowserTest, VirtualFoldersListTheirRootsAsFolders) {
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", DialogPath::kQuickAccess));
  // A start folder that is no folder on disk shows the folder shown last.
  EXPECT_NE(Browser().CurrentDirectory(), DialogPath::kQuickAccess);
  Browser().Navigate(DialogPath::kQuickAccess, true);
  ASSERT_EQ(Browser().Entries().size(), 1u);
  EXPECT_EQ(Browser().Entries()[0].path, tree.Path("home/"));
  EXPECT_EQ(Browser().Entries()[0].name, "home");
  EXPECT_TRUE(Browser().Entries()[0].isDirectory);
  Browser().Navigate(DialogPath::kThisPC, true);
  ASSERT_EQ(Names(Browser().Entries()), (std::vector<std::string>{"//", "usb/"}));
  EXPECT_TRUE(Browser().Entries()[0].isVolume);
  Browser().SetSearch("US");
  EXPECT_EQ(Names(Browser().Entries()), std::vector<std::string>{"usb/"});
}

// No request is begun: navigation and Quick Access edits work without one. A path with or without
// its trailing slash counts as the same folder, which is why "fav/" is refused after "fav". A path
// that does not exist is refused too.
TEST_F(DialogBrowserTest, QuickAccessTakesExistingFoldersOnce) {
  tree.Directory("fav");
  Browser().Navigate(DialogPath::kQuickAccess, false);
  EXPECT_TRUE(dialog->AddQuickAccessFolder(tree.Path("fav")));
  EXPECT_EQ(Names(Browser().Entries()), (std::vector<std::string>{"fav/", "home/"}));
  EXPECT_FALSE(dialog->AddQuickAccessFolder(tree.Path("fav/")));
  EXPECT_FALSE(dialog->AddQuickAccessFolder(tree.Path("home")));  // listed already
  EXPECT_FALSE(dialog->AddQuickAccessFolder(tree.Path("missing")));
  EXPECT_TRUE(Browser().IsInQuickAccess(tree.Path("fav")));
  EXPECT_FALSE(dialog->RemoveQuickAccessFolder(tree.Path("home/")));  // the fixed folders stay
  EXPECT_TRUE(dialog->RemoveQuickAccessFolder(tree.Path("fav")));
  EXPECT_EQ(Names(Browser().Entries()), std::vector<std::string>{"home/"});
  EXPECT_FALSE(Browser().IsInQuickAccess(tree.Path("fav")));
}

// Roots are the two virtual folders. Their children are created unread, and Expand lists only
// subfolders (file.txt is absent), ordered case-insensitively, so A precedes b. EndRequest resets
// the Quick Access children to unread with no children, but This PC keeps its two volumes. The
// reference taken before EndRequest is read again afterwards.
TEST_F(DialogBrowserTest, TreeListsSubFoldersWhenOpenedAndForgetsThemAtTheEnd) {
  tree.Directory("home/b");
  tree.Directory("home/A");
  tree.File("home/file.txt");
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", ""));
  std::vector<FileTreeNode>& roots = Browser().Roots();
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].path, "Quick Access");
  EXPECT_EQ(roots[1].path, "This PC");
  FileTreeNode& home = roots[0].children.at(0);
  EXPECT_FALSE(home.read);
  Browser().Expand(home);
  ASSERT_TRUE(home.read);
  ASSERT_EQ(home.children.size(), 2u);
  EXPECT_EQ(home.children[0].path, tree.Path("home/A/"));
  EXPECT_EQ(home.children[1].path, tree.Path("home/b/"));
  EXPECT_TRUE(roots[1].children.at(1).isVolume);
  dialog->EndRequest();
  EXPECT_FALSE(roots[0].children.at(0).read);
  EXPECT_TRUE(roots[0].children.at(0).children.empty());
  EXPECT_EQ(roots[1].children.size(), 2u);
}

// No request is needed. The folder is missing, so the listing is empty and the warning is checked
// by prefix only, since the system's error text follows it.
TEST_F(DialogBrowserTest, UnreadableFolderShowsNothingAndSaysWhy) {
  LogCapture log;
  const std::string missing = tree.Path("gone/");
  Browser().Navigate(missing, false);
  EXPECT_TRUE(Browser().Entries().empty());
  EXPECT_TRUE(log.ContainsText(LogWarning, "FileBrowserDialog: Failed listing '" + missing + "'"));
}

}  // namespace
}  // namespace vorn
