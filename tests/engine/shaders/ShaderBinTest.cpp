// Directory and embedded shader bins: listing, loading, change detection, the cached program list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ShaderTestFolder.h"
#include "engine/shaders/ShaderBinDirectory.h"
#include "engine/shaders/ShaderBinEmbedded.h"
#include "engine/shaders/ShaderBinEmbeddedVkTools.h"
#include "engine/shaders/ShaderStage.h"
#include "tests/support/LogCapture.h"

namespace vorn {
namespace {

// Returns a sorted copy so that the comparison does not depend on the order in which ListModules
// yields directory entries.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Reference moment for the time checks: SetTime offsets are milliseconds counted from it, so an
// offset of 4250 reads back as second 4, millisecond 250.
constexpr DateTime kBase{2026, 1, 1, 0, 0, 0, 0};

// Only the final extension of the last path segment names a stage, case-insensitively. ".glsl",
// ".geom", a bare "vert", a trailing ".txt" and an extension on a directory all give 0, while
// "x.frag/y.comp" gives compute (32) from its last segment alone.
TEST(ShaderStageTest, ExtensionsNameStagesLowerCased) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"a.vert", 1},     {"a.tesc", 2},  {"a.tese", 4}, {"a.frag", 16},        {"a.comp", 32},
      {"sub/A.VERT", 1}, {"b.Frag", 16}, {"a.glsl", 0}, {"vert", 0},           {"a.vert.txt", 0},
      {"dir.vert/x", 0}, {"a.geom", 0},  {"", 0},       {"x.frag/y.comp", 32},
  };
  // The streamed name labels whichever case fails.
  for (const auto& [name, stage] : cases) EXPECT_EQ(ShaderStage::FromFileName(name), stage) << name;
}

// Each bin lives in its own braces so that only construction is logged. A missing list file gives
// exactly one warning, and an existing one, even empty, gives none.
TEST(ShaderBinDirectoryTest, ConstructionWarnsOnlyWhenTheListFileIsMissing) {
  ShaderTestFolder folder;
  LogCapture log;
  { ShaderBinDirectory bin(folder.Path(), "ShaderPrograms.cfg"); }
  EXPECT_EQ(log.LevelledLines(),
            (std::vector<std::string>{"WARN: Creating ShaderBinDirectory for '" + folder.Path() +
                                      "ShaderPrograms.cfg'. It does not exist so no shaders will be available until "
                                      "it's created."}));
  // Drops the warning so that the second check sees only the second construction.
  log.Clear();
  folder.Write("ShaderPrograms.cfg", "");
  { ShaderBinDirectory bin(folder.Path(), "ShaderPrograms.cfg"); }
  EXPECT_TRUE(log.Lines().empty());
}

// Listing returns paths relative to the folder, takes in subfolders and upper-case extensions, and
// leaves out the .glsl file and the program list.
TEST(ShaderBinDirectoryTest, ListsAndLoadsShaderFilesOnly) {
  ShaderTestFolder folder;
  folder.Write("a.vert", "vertex text");
  folder.Write("B.VERT", "capital vertex");
  folder.Write("c.frag", "");
  folder.Write("sub/d.comp", "compute");
  folder.Write("e.glsl", "not a module");
  folder.Write("ShaderPrograms.cfg", "");
  // 4250 ms after kBase, checked below as second 4, millisecond 250.
  folder.SetTime("a.vert", 4250);
  ShaderBinDirectory bin(folder.Path(), "ShaderPrograms.cfg");
  EXPECT_EQ(Sorted(bin.ListModules()), (std::vector<std::string>{"B.VERT", "a.vert", "c.frag", "sub/d.comp"}));

  const std::optional<ShaderModuleSource> a = bin.LoadModule("a.vert");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->name, "a.vert");
  EXPECT_EQ(a->stage, ShaderStage::kVertex);
  EXPECT_EQ(a->source, "vertex text");
  EXPECT_EQ(a->modified, (DateTime{2026, 1, 1, 0, 0, 4, 250}));
  const std::pair<const char*, uint32_t> loadable[] = {{"B.VERT", 1}, {"c.frag", 16}, {"sub/d.comp", 32}};
  for (const auto& [name, stage] : loadable) {
    const std::optional<ShaderModuleSource> module = bin.LoadModule(name);
    ASSERT_TRUE(module.has_value()) << name;
    EXPECT_EQ(module->stage, stage) << name;
  }
  // Capture starts after the good loads, so only these two refusals are checked: a file that is
  // not a module and a missing file both come back empty and log nothing.
  LogCapture log;
  EXPECT_FALSE(bin.LoadModule("e.glsl").has_value());
  EXPECT_FALSE(bin.LoadModule("missing.frag").has_value());
  EXPECT_TRUE(log.Lines().empty());
}

// A directory named like a fragment shader passes the extension check but cannot be opened as a
// file. Unlike a missing file, this is logged as an error. The constructor's missing-list warning
// comes before capture begins.
TEST(ShaderBinDirectoryTest, ModuleThatCannotBeOpenedIsReportedAndNotLoaded) {
  ShaderTestFolder folder;
  std::filesystem::create_directory(folder.Path() + "folder.frag");
  ShaderBinDirectory bin(folder.Path(), "ShaderPrograms.cfg");
  LogCapture log;
  EXPECT_FALSE(bin.LoadModule("folder.frag").has_value());
  EXPECT_EQ(log.LevelledLines(),
            (std::vector<std::string>{
                "ERRR: Failed creating input stream to shader module 'folder.frag', will not be able to load."}));
}

// A name that resolves outside the bin folder, by ".." or as an absolute path, neither loads nor
// counts as existing. Across the six calls the capture expects three lines in all.
TEST(ShaderBinDirectoryTest, NamesLeadingOutOfTheFolderAreNotModules) {
  ShaderTestFolder outer;
  outer.Write("secret.vert", "outside");
  outer.Write("bin/inside.vert", "inside");
  outer.Write("bin/sub/deeper.vert", "deeper");
  // The bin's root is a subfolder, given with the required trailing slash, so the outer folder's
  // file lies outside it.
  ShaderBinDirectory bin(outer.Path() + "bin/", "ShaderPrograms.cfg");
  LogCapture log;
  for (const std::string& name :
       std::vector<std::string>{"../secret.vert", "sub/../../secret.vert", outer.Path() + "secret.vert"}) {
    EXPECT_FALSE(bin.LoadModule(name).has_value()) << name;
    const ShaderModuleState state = bin.ModuleChanged(name, kBase);
    EXPECT_FALSE(state.exists) << name;
  }
  EXPECT_EQ(log.Lines().size(), 3u);
  // Descending into sub/ stays inside the root, so the name is accepted.
  EXPECT_TRUE(bin.LoadModule("sub/deeper.vert").has_value());
  EXPECT_TRUE(bin.LoadModule("inside.vert").has_value());
}

// Any difference from the loaded time counts as a change, whether the file is newer or older.
TEST(ShaderBinDirectoryTest, ModuleChangesWheneverItsTimeDiffersFromTheLoadedOne) {
  ShaderTestFolder folder;
  folder.Write("m.frag", "x");
  ShaderBinDirectory bin(folder.Path(), "ShaderPrograms.cfg");
  struct Case {
    int64_t fileMs;
    bool changed;
  };
  // The loaded time is kBase. A save a moment after the loaded one, or a file put back to an older
  // version, is a change like any other.
  const Case cases[] = {{0, false}, {1, true}, {999, true}, {2000, true}, {-1, true}, {-2000, true}, {60000, true}};
  for (const Case& c : cases) {
    folder.SetTime("m.frag", c.fileMs);
    const ShaderModuleState state = bin.ModuleChanged("m.frag", kBase);
    EXPECT_TRUE(state.exists) << c.fileMs;
    EXPECT_EQ(state.changed, c.changed) << c.fileMs;
  }
  // A missing module reports exists false and changed false together.
  const ShaderModuleState missing = bin.ModuleChanged("gone.frag", kBase);
  EXPECT_FALSE(missing.exists);
  EXPECT_FALSE(missing.changed);
}

// The program list is parsed on demand and reparsed only when its file time moves. Capture starts
// after construction and still sees one parse, so parsing waits for the first query, and the three
// queries share that one parse.
TEST(ShaderBinDirectoryTest, ProgramListIsReparsedWhenItsTimeMoves) {
  ShaderTestFolder folder;
  folder.Write("ShaderPrograms.cfg", "First = a.vert, a.frag\n");
  folder.SetTime("ShaderPrograms.cfg", 0);
  ShaderBinDirectory bin(folder.Path(), "ShaderPrograms.cfg");
  LogCapture log;
  EXPECT_EQ(bin.ListPrograms(), std::vector<std::string>{"First"});
  const std::optional<ShaderProgramInfo> first = bin.FindProgram("First");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, "First");
  EXPECT_EQ(first->modules, (std::vector<std::string>{"a.vert", "a.frag"}));
  EXPECT_FALSE(bin.FindProgram("Second").has_value());
  // One parse writes exactly two log lines, so this count shows how many parses ran.
  EXPECT_EQ(log.Lines().size(), 2u);  // one parse: its start and completion lines

  // A save half a second after the parsed one is seen at once.
  folder.Write("ShaderPrograms.cfg", "Second = b.vert, b.frag\n");
  // A 500 ms move triggers a second parse (two more lines), and that parse replaces the old
  // programs rather than merging with them.
  folder.SetTime("ShaderPrograms.cfg", 500);
  EXPECT_TRUE(bin.FindProgram("Second").has_value());
  EXPECT_FALSE(bin.FindProgram("First").has_value());
  EXPECT_EQ(log.Lines().size(), 4u);

  // A deleted list keeps the programs last parsed: its time cannot be read.
  std::filesystem::remove(folder.Path() + "ShaderPrograms.cfg");
  EXPECT_TRUE(bin.FindProgram("Second").has_value());
}

// A directory put in the list file's place, with a moved time, makes the reparse fail. The failure
// clears the cache, unlike a deletion, which leaves it as it was.
TEST(ShaderBinDirectoryTest, FailedParseEmptiesTheProgramCache) {
  ShaderTestFolder folder;
  folder.Write("ShaderPrograms.cfg", "P = p.vert, p.frag\n");
  folder.SetTime("ShaderPrograms.cfg", 0);
  ShaderBinDirectory bin(folder.Path(), "ShaderPrograms.cfg");
  ASSERT_TRUE(bin.FindProgram("P").has_value());
  std::filesystem::remove(folder.Path() + "ShaderPrograms.cfg");
  std::filesystem::create_directory(folder.Path() + "ShaderPrograms.cfg");
  folder.SetTime("ShaderPrograms.cfg", 10000);
  LogCapture log;
  EXPECT_FALSE(bin.FindProgram("P").has_value());
  EXPECT_TRUE(bin.ListPrograms().empty());
  EXPECT_TRUE(log.Contains(LogError, "Parsing failed, InputStream could not be created."));
}

// An empty directory string resolves names against the process's current directory.
TEST(ShaderBinDirectoryTest, EmptyDirectoryMeansTheCurrentOne) {
  ShaderTestFolder folder;
  folder.Write("here.frag", "h");
  folder.Write("ShaderPrograms.cfg", "P = here.frag\n");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  ShaderBinDirectory bin("", "ShaderPrograms.cfg");
  const std::vector<std::string> modules = bin.ListModules();
  const std::optional<ShaderModuleSource> here = bin.LoadModule("here.frag");
  const std::optional<ShaderProgramInfo> program = bin.FindProgram("P");
  // The current directory is restored before any check, because a failing ASSERT_TRUE returns
  // early and would otherwise leave it changed for later tests.
  std::filesystem::current_path(previous);
  EXPECT_EQ(modules, std::vector<std::string>{"here.frag"});
  ASSERT_TRUE(here.has_value());
  EXPECT_EQ(here->source, "h");
  EXPECT_TRUE(program.has_value());
}

// The constructor aborts with a message containing "ending with '/'" when the directory lacks the
// slash.
TEST(ShaderBinDirectoryDeathTest, DirectoryWithoutTrailingSlashIsAProgrammingError) {
  EXPECT_DEATH(ShaderBinDirectory("Resources/Shaders", "ShaderPrograms.cfg"), "ending with '/'");
}

// The embedded bin lists entries in insertion order (Z before A), not sorted. A repeated module or
// program name is refused and the first registration stays: Z_VS remains a vertex module with
// source "vertex".
TEST(ShaderBinEmbeddedTest, RegistersInOrderAndRefusesRepeatedNames) {
  ShaderBinEmbedded bin;
  EXPECT_TRUE(bin.AddModule("Z_VS", ShaderStage::kVertex, "vertex"));
  EXPECT_TRUE(bin.AddModule("A_FS", ShaderStage::kFragment, "fragment"));
  EXPECT_FALSE(bin.AddModule("Z_VS", ShaderStage::kFragment, "replacement"));
  EXPECT_TRUE(bin.AddProgram("Z", "Z_VS", "A_FS"));
  EXPECT_TRUE(bin.AddProgram("A", "A_FS", "Z_VS"));
  EXPECT_FALSE(bin.AddProgram("Z", "other", "other"));

  EXPECT_EQ(bin.ListModules(), (std::vector<std::string>{"Z_VS", "A_FS"}));
  EXPECT_EQ(bin.ListPrograms(), (std::vector<std::string>{"Z", "A"}));
  const std::optional<ShaderModuleSource> vertex = bin.LoadModule("Z_VS");
  ASSERT_TRUE(vertex.has_value());
  EXPECT_EQ(vertex->stage, ShaderStage::kVertex);
  EXPECT_EQ(vertex->source, "vertex");
  // Embedded modules carry a default DateTime, as they have no file time.
  EXPECT_EQ(vertex->modified, DateTime{});
  // Lookup is case-sensitive: "z_vs" does not find "Z_VS".
  EXPECT_FALSE(bin.LoadModule("z_vs").has_value());
  const std::optional<ShaderProgramInfo> z = bin.FindProgram("Z");
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->modules, (std::vector<std::string>{"Z_VS", "A_FS"}));
  EXPECT_FALSE(bin.FindProgram("B").has_value());

  // A known embedded module reports unchanged against kBase, although its own time is the default
  // DateTime.
  const ShaderModuleState known = bin.ModuleChanged("A_FS", kBase);
  EXPECT_TRUE(known.exists);
  EXPECT_FALSE(known.changed);
  EXPECT_FALSE(bin.ModuleChanged("B_FS", kBase).exists);
}

// Checks the tool bin's fixed module and program order, and that each module's stage follows its
// VS/FS prefix.
TEST(ShaderBinEmbeddedVkToolsTest, RegistersTheToolModulesAndProgramsInOrder) {
  ShaderBinEmbeddedVkTools bin;
  EXPECT_EQ(
      bin.ListModules(),
      (std::vector<std::string>{"VORN_VS_FILL_POINTS", "VORN_VS_FILL_LINES", "VORN_VS_FILL_TRIANGLES", "VORN_VS_TEXT",
                                "VORN_VS_DRAW_IMAGE", "VORN_VS_FULL_SCREEN_QUAD", "VORN_FS_SOLID_COLOR", "VORN_FS_TEXT",
                                "VORN_FS_DRAW_IMAGE", "VORN_FS_PASSTHROUGH_TEXTURED"}));
  EXPECT_EQ(bin.ListPrograms(),
            (std::vector<std::string>{"VORN_FILL_POINTS", "VORN_FILL_LINES", "VORN_FILL_TRIANGLES", "VORN_DRAW_TEXT",
                                      "VORN_DRAW_IMAGE", "VORN_FULL_SCREEN_TEXTURED"}));
  for (const std::string& name : bin.ListModules()) {
    const std::optional<ShaderModuleSource> module = bin.LoadModule(name);
    ASSERT_TRUE(module.has_value()) << name;
    // rfind with position 0 tests a prefix: VORN_VS_ names must be vertex, all others fragment.
    EXPECT_EQ(module->stage, name.rfind("VORN_VS_", 0) == 0 ? ShaderStage::kVertex : ShaderStage::kFragment) << name;
    // Every tool module's source starts with the same version and extension lines.
    EXPECT_EQ(module->source.rfind("#version 450\n#extension GL_ARB_separate_shader_objects : enable\n", 0), 0u)
        << name;
  }
  const std::optional<ShaderProgramInfo> text = bin.FindProgram("VORN_DRAW_TEXT");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->modules, (std::vector<std::string>{"VORN_VS_TEXT", "VORN_FS_TEXT"}));
}

}  // namespace
}  // namespace vorn
