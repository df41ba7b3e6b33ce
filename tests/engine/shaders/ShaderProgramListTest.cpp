// The program list file: line syntax, comments, repeated names, warnings and read failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "ShaderTestFolder.h"
#include "engine/shaders/ShaderProgramList.h"
#include "tests/support/LogCapture.h"

namespace vorn {
namespace {

using Modules = std::vector<std::string>;

// ParseText maps each name to its module list. Text after '#' is dropped even when it holds '=',
// and only the first '=' splits. Names and modules are trimmed of spaces, tabs and carriage
// returns, and empty entries between or after commas are kept as "". Lines without '=' are
// ignored, and a repeated name keeps its last line.
TEST(ShaderProgramListTest, LinesBecomeProgramsWithTrimmedModuleNames) {
  struct Case {
    const char* text;
    std::unordered_map<std::string, Modules> expected;
  };
  const Case cases[] = {
      {"Blur = blur.vert, blur.frag # the remark\n", {{"Blur", {"blur.vert", "blur.frag"}}}},
      {"\t Blur\t=\tblur.vert ,\r\n", {{"Blur", {"blur.vert", ""}}}},
      {"# only a remark\n\n   \nno equals sign here\n", {}},
      {"A = a,,b", {{"A", {"a", "", "b"}}}},
      {"A = x.vert # = y.frag\n", {{"A", {"x.vert"}}}},
      {"A = one\nA = two, three\n", {{"A", {"two", "three"}}}},
      {"A = x = y\n", {{"A", {"x = y"}}}},
      {"=lonely.comp\r\nB=b.vert\r\n", {{"", {"lonely.comp"}}, {"B", {"b.vert"}}}},
  };
  // The result is an unordered_map, so the order of programs in the text does not matter, only
  // each name's module order.
  for (const Case& c : cases) {
    EXPECT_EQ(ShaderProgramList::ParseText(c.text), c.expected) << c.text;
  }
}

// A line whose module part is blank once the comment is cut warns and adds nothing. The warning
// quotes the line without its comment and carriage return but keeps trailing blanks, as "Empty =
// \t " shows.
TEST(ShaderProgramListTest, LineWithoutModulesIsSkippedWithWarning) {
  LogCapture log;
  const auto programs = ShaderProgramList::ParseText("Empty =  \t \nAlsoEmpty = # nothing\r\nFine = f.frag\n");
  EXPECT_EQ(programs, (std::unordered_map<std::string, Modules>{{"Fine", {"f.frag"}}}));
  EXPECT_EQ(log.LevelledLines(),
            (std::vector<std::string>{"WARN: Line 'Empty =  \t ' contains no modules, skipping.",
                                      "WARN: Line 'AlsoEmpty = ' contains no modules, skipping."}));
}

// Parse reads the file, keeps its path and modification time, and frames the parse with two INFO
// lines; line warnings come out indented by two spaces. The count is of distinct names, so A's two
// lines plus the skipped B give 1.
TEST(ShaderProgramListTest, ParseLogsItsProgressAndCountsEachNameOnce) {
  ShaderTestFolder folder;
  const std::string path = folder.Write("ShaderPrograms.cfg", "A = a.vert, a.frag\nB = \nA = c.vert, c.frag\n");
  // 1500 ms past the folder's base time shows up in the modified stamp as 1 second and 500
  // milliseconds.
  folder.SetTime("ShaderPrograms.cfg", 1500);
  LogCapture log;
  const std::optional<ShaderProgramList> list = ShaderProgramList::Parse(path);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->path, path);
  EXPECT_EQ(list->modified, (DateTime{2026, 1, 1, 0, 0, 1, 500}));
  EXPECT_EQ(list->programs, (std::unordered_map<std::string, Modules>{{"A", {"c.vert", "c.frag"}}}));
  EXPECT_EQ(log.LevelledLines(), (std::vector<std::string>{"INFO: Parsing ShaderProgramInfos from '" + path + "'.",
                                                           "WARN:   Line 'B = ' contains no modules, skipping.",
                                                           "INFO: Parsing completed, found 1 shader programs."}));
}

// A file that does not exist is no error: Parse returns an empty list and logs nothing, not even
// the opening INFO line.
TEST(ShaderProgramListTest, MissingFileIsEmptyAndUnreadableFileFails) {
  ShaderTestFolder folder;
  LogCapture log;
  const std::optional<ShaderProgramList> missing = ShaderProgramList::Parse(folder.Path() + "ShaderPrograms.cfg");
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->programs.empty());
  EXPECT_TRUE(log.Lines().empty());

  // A folder where the file should be exists and has a time, but no input stream opens on it.
  const std::string path = folder.Path() + "Blocked.cfg";
  // The directory passes the existence check, so Parse logs its opening line, then fails to open a
  // stream and returns no value.
  std::filesystem::create_directory(path);
  EXPECT_FALSE(ShaderProgramList::Parse(path).has_value());
  EXPECT_EQ(log.LevelledLines(), (std::vector<std::string>{"INFO: Parsing ShaderProgramInfos from '" + path + "'.",
                                                           "ERRR: Parsing failed, InputStream could not be created."}));
}

}  // namespace
}  // namespace vorn
