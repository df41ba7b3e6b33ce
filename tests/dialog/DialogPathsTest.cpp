// The dialog's path helpers: what the path box shows and where its segments lead.
#include <gtest/gtest.h>

#include "dialog/DialogPaths.h"

namespace vorn {
namespace {

// One path, with the segments the path box shows, its parent folder (empty when there is none) and
// the name it is shown under.
struct PathCase {
  const char* path;
  std::vector<std::string> segments;
  const char* parent;
  const char* name;
};

// Names each case by its path in test output.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.path; }

class DialogPathsTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(DialogPathsTest, SplitsAndJoinsDirectories) {
  const PathCase& c = GetParam();
  EXPECT_EQ(DialogPath::Segments(c.path), c.segments);
  EXPECT_EQ(DialogPath::ParentDirectory(c.path), c.parent);
  EXPECT_EQ(DialogPath::DisplayName(c.path), c.name);
  // The last segment leads back to the path itself.
  EXPECT_EQ(DialogPath::JoinSegments(c.segments, c.segments.size() - 1), c.path);
}

// The root is its own segment "/", so the segments after it carry no slashes. Names without a
// slash, such as "This PC", are a single segment with no parent.
INSTANTIATE_TEST_SUITE_P(Paths, DialogPathsTest,
                         ::testing::Values(PathCase{"/", {"/"}, "", "/"},
                                           PathCase{"/home/", {"/", "home"}, "/", "home"},
                                           PathCase{"/home/u s/x/", {"/", "home", "u s", "x"}, "/home/u s/", "x"},
                                           PathCase{"Quick Access", {"Quick Access"}, "", "Quick Access"},
                                           PathCase{"This PC", {"This PC"}, "", "This PC"}));

TEST(DialogPathTest, NormalisesDirectoriesAndFindsExtensions) {
  // Index 1 joins the first two segments, and the joined folder ends with a slash.
  EXPECT_EQ(DialogPath::JoinSegments({"/", "a", "b", "c"}, 1), "/a/");
  // DirectoryPath resolves "." and ".." and ends the result with a slash. ".." at the root stays
  // at the root, and a name that is not a path comes back unchanged.
  EXPECT_EQ(DialogPath::DirectoryPath("/a/./b/../c"), "/a/c/");
  EXPECT_EQ(DialogPath::DirectoryPath("/a/.."), "/");
  EXPECT_EQ(DialogPath::DirectoryPath("/.."), "/");
  EXPECT_EQ(DialogPath::DirectoryPath("This PC"), "This PC");
  // NormalPath collapses the double slash and gives a file path no trailing slash.
  EXPECT_EQ(DialogPath::NormalPath("/a//b/../c.png"), "/a/c.png");
  EXPECT_TRUE(DialogPath::IsAbsolute("/x"));
  EXPECT_FALSE(DialogPath::IsAbsolute("C:/x"));  // a drive letter means nothing here
  // The extension starts at the last dot and keeps its case. A name whose only dot is its first
  // character is all extension, and a name with no dot has none.
  EXPECT_EQ(DialogPath::Extension("a.tar.GZ"), ".GZ");
  EXPECT_EQ(DialogPath::Extension(".bashrc"), ".bashrc");
  EXPECT_EQ(DialogPath::Extension("README"), "");
  EXPECT_EQ(DialogPath::ToLowerAscii("PhOTO.PNG"), "photo.png");
}

}  // namespace
}  // namespace vorn
