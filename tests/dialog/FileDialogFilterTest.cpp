// The filter text parser: names for the combo box, the filters behind them, and which files they let through.
#include <gtest/gtest.h>

#include "dialog/FileDialogFilter.h"

namespace vorn {
namespace {

struct ParseCase {
  const char* name;
  const char* text;
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> extensions;  // one list per filter
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class DialogFilterParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DialogFilterParseTest, GivesNamesAndFilters) {
  const ParseCase& c = GetParam();
  const FileDialogFilters parsed = ParseFileDialogFilter(c.text);
  EXPECT_EQ(parsed.names, c.names);
  std::vector<std::vector<std::string>> extensions;
  for (const FileDialogFilter& filter : parsed.filters) extensions.push_back(filter.extensions);
  EXPECT_EQ(extensions, c.extensions);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DialogFilterParseTest,
    ::testing::Values(ParseCase{"Plugin", kPluginFileFilter, {"FFGL Plugin (*.so)"}, {{".so"}}},
                      ParseCase{"Image",
                                kImageFileFilter,
                                {"Image (*.png;*.tga;*.bmp;*.jpg;*.jpeg;*.psd)"},
                                {{".png", ".tga", ".bmp", ".jpg", ".jpeg", ".psd"}}},
                      ParseCase{"AllFiles", ",.*", {"All Files (*.*)"}, {{}}},
                      // A file parameter's filter ends in a comma: its filters, then an empty name with no filter.
                      ParseCase{"FileParameter",
                                ".fx File{.fx},.glsl File{.glsl},",
                                {".fx File", ".glsl File", ""},
                                {{".fx"}, {".glsl"}}},
                      ParseCase{"BracedAllFiles", ".*{.a}", {"All Files (*.*)"}, {{".a"}}},
                      // Text before a comma without braces is dropped; so is text after braces that no comma precedes.
                      ParseCase{"DroppedText", "loose,A{.a}tail", {"A"}, {{".a"}}},
                      ParseCase{"TrailingName", "A{.a},Other", {"A", "Other"}, {{".a"}}},
                      ParseCase{"Unclosed", "A{.a,.b", {"A"}, {}}, ParseCase{"Empty", "", {}, {}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(DialogFilterTest, ComboItemsEndEachNameWithNul) {
  const FileDialogFilters parsed = ParseFileDialogFilter("A{.a},B{.b},");
  EXPECT_EQ(parsed.ComboItems(), std::string("A\0B\0\0", 5));
}

TEST(DialogFilterTest, ExtensionsMatchExactlyAndNamesWithoutFilterAcceptAll) {
  const FileDialogFilters parsed = ParseFileDialogFilter("Plugin{.so},Images{.png,.jpeg},");
  struct Check {
    int selected;
    const char* file;
    bool accepted;
  } checks[] = {
      {0, "effect.so", true},     {0, "effect.SO", false},   {0, "effect.so.1", false},
      {0, "so", false},           {1, "a.b.png", true},      {1, "photo.jpeg", true},
      {1, "photo.jpg", false},    {1, "photo.PNG", false},   {2, "anything.txt", true},  // the empty name
      {-1, "anything.txt", true}, {7, "anything.txt", true},
  };
  for (const Check& check : checks) {
    EXPECT_EQ(parsed.Accepts(check.selected, check.file), check.accepted) << check.selected << " " << check.file;
  }
  EXPECT_TRUE(ParseFileDialogFilter(",.*").Accepts(0, "x.bin"));
}

}  // namespace
}  // namespace vorn
