// The shader manager: programs by name from embedded and folder bins, unnamed shaders, reloading of
// edited files, reclaim of unreferenced entries, and the messages of each failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "ShaderTestFolder.h"
#include "engine/shaders/AutomaticShaderReloader.h"
#include "engine/shaders/ShaderBinDirectory.h"
#include "engine/shaders/ShaderBinEmbedded.h"
#include "engine/shaders/ShaderBinEmbeddedVkTools.h"
#include "engine/shaders/ShaderManager.h"
#include "engine/shaders/ShaderStage.h"
#include "threading/TimerRegistry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/VulkanFixture.h"

namespace vorn {
namespace {

constexpr const char* kVertex = "#version 450\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
constexpr const char* kRed =
    "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0, 0.0, 0.0, 1.0); }\n";
constexpr const char* kBlue =
    "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(0.0, 0.0, 1.0, 1.0); }\n";
constexpr const char* kBroken = "#version 450\nvoid main() { undeclared = 1; }\n";
constexpr const char* kHugePushConstants =
    "#version 450\nlayout(push_constant) uniform P { vec4 v[9]; } p;\n"
    "layout(location = 0) out vec4 c;\nvoid main() { c = p.v[8]; }\n";

// True when `expected` appear in `lines` in this order (other lines may come between them).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  auto at = lines.begin();
  for (const std::string& line : expected) {
    at = std::find(at, lines.end(), line);
    if (at == lines.end()) return false;
    ++at;
  }
  return true;
}

class ShaderManagerTest : public VulkanFixture {
 protected:
  void SetUp() override {
    VulkanFixture::SetUp();
    if (HasFatalFailure()) return;
    manager_ = std::make_unique<ShaderManager>(&Device());
  }
  void TearDown() override {
    manager_.reset();
    VulkanFixture::TearDown();
  }

  // A folder bin with "Solid = solid.vert, solid.frag", both files at the base time.
  void AddFolderBin(const char* fragment = kRed) {
    folder_.Write("solid.vert", kVertex);
    folder_.Write("solid.frag", fragment);
    folder_.Write("ShaderPrograms.cfg", "Solid = solid.vert, solid.frag\n");
    folder_.SetTime("solid.vert", 0);
    folder_.SetTime("solid.frag", 0);
    manager_->AddBin(std::make_unique<ShaderBinDirectory>(folder_.Path(), "ShaderPrograms.cfg"));
  }
  // Rewrites a module file with a time far enough from the last one to count as an edit.
  void Edit(const std::string& name, const char* text, int64_t milliseconds) {
    folder_.Write(name, text);
    folder_.SetTime(name, milliseconds);
  }
  std::string Counts() const { return manager_->Statistics(); }
  static std::string CountsOf(int modules, int programs) {
    return "Loaded Modules: " + std::to_string(modules) + "\nLoaded Programs: " + std::to_string(programs);
  }

  ShaderTestFolder folder_;
  std::unique_ptr<ShaderManager> manager_;
};

TEST_F(ShaderManagerTest, EmbeddedProgramIsCompiledOnceAndLinkedFromItsNamedModules) {
  manager_->AddBin(std::make_unique<ShaderBinEmbeddedVkTools>());
  const ProgramHandle first = manager_->GetProgram("VORN_DRAW_TEXT");
  ASSERT_TRUE(first.IsValid());
  EXPECT_EQ(Counts(), CountsOf(2, 1));
  const ProgramHandle second = manager_->GetProgram("VORN_DRAW_TEXT");
  EXPECT_EQ(second, first);
  EXPECT_EQ(Counts(), CountsOf(2, 1));

  const ShaderProgram* program = manager_->GetProgramObject(first);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->Modules(),
            (std::vector<ModuleHandle>{manager_->GetModule("VORN_VS_TEXT"), manager_->GetModule("VORN_FS_TEXT")}));
  EXPECT_NE(manager_->GetModuleObject(program->Modules()[0]), nullptr);
  // A second program sharing no module compiles its own two.
  ASSERT_TRUE(manager_->GetProgram("VORN_DRAW_IMAGE").IsValid());
  EXPECT_EQ(Counts(), CountsOf(4, 2));
  EXPECT_TRUE(log_.Errors().empty());
}

TEST_F(ShaderManagerTest, FolderBinAddedLastOverridesEmbeddedPrograms) {
  manager_->AddBin(std::make_unique<ShaderBinEmbeddedVkTools>());
  AddFolderBin();
  folder_.Write("ShaderPrograms.cfg", "Solid = solid.vert, solid.frag\nVORN_DRAW_TEXT = solid.vert, solid.frag\n");
  folder_.SetTime("ShaderPrograms.cfg", 0);
  const ProgramHandle solid = manager_->GetProgram("Solid");
  const ProgramHandle text = manager_->GetProgram("VORN_DRAW_TEXT");
  ASSERT_TRUE(solid.IsValid() && text.IsValid());
  const std::vector<ModuleHandle> folderModules = {manager_->GetModule("solid.vert"),
                                                   manager_->GetModule("solid.frag")};
  EXPECT_EQ(manager_->GetProgramObject(solid)->Modules(), folderModules);
  EXPECT_EQ(manager_->GetProgramObject(text)->Modules(), folderModules);
  // Programs still found only in the embedded bin come from there.
  ASSERT_TRUE(manager_->GetProgram("VORN_DRAW_IMAGE").IsValid());
  EXPECT_EQ(Counts(), CountsOf(4, 3));
}

TEST_F(ShaderManagerTest, ProgramsThatCannotBeLoadedLogWhyAndAreInvalid) {
  auto bin = std::make_unique<ShaderBinEmbedded>();
  bin->AddModule("v", ShaderStage::kVertex, kVertex);
  bin->AddModule("broken", ShaderStage::kFragment, kBroken);
  bin->AddModule("huge", ShaderStage::kFragment, kHugePushConstants);
  bin->AddProgram("MissingModule", "v", "absent");
  bin->AddProgram("BrokenModule", "v", "broken");
  bin->AddProgram("TooLarge", "v", "huge");
  manager_->AddBin(std::move(bin));
  struct Case {
    const char* program;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"Nowhere", {"ERRR: Cannot load shader progam 'Nowhere', it was not found in any bin."}},
      {"MissingModule",
       {"ERRR: Cannot load shader module 'absent', it was not found in any bin.",
        "ERRR: Failed loading module for shader program 'MissingModule', see error messages above."}},
      {"BrokenModule",
       {"ERRR: Glsl shader compilation failed due to a parsing error.", "ERRR: End compilation error logs.",
        "ERRR: Failed loading shader module 'broken', see compilation error messages above.",
        "ERRR: Failed loading module for shader program 'BrokenModule', see error messages above."}},
      {"TooLarge",
       {"ERRR: Failed creating ShaderProgram, the shader's PushConstants structure is too large.",
        "ERRR: Failed linking shader program 'TooLarge', see error messages above."}},
  };
  for (const Case& c : cases) {
    log_.Clear();
    EXPECT_FALSE(manager_->GetProgram(c.program).IsValid()) << c.program;
    const std::vector<std::string> lines = log_.LevelledLines();
    EXPECT_TRUE(InOrder(lines, c.errors)) << c.program << ": " << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), c.errors.back());
  }
  // Failed programs are not remembered: asking again tries again.
  log_.Clear();
  EXPECT_FALSE(manager_->GetProgram("Nowhere").IsValid());
  EXPECT_EQ(log_.Errors().size(), 1u);
  // The modules that compiled ("v" and "huge") stay named; nothing half-made is left in the program table.
  EXPECT_EQ(Counts(), CountsOf(2, 0));
}

TEST_F(ShaderManagerTest, UnnamedShadersAreMadeFromTextAndFreedOnceUnused) {
  ProgramHandle program = manager_->CreateProgram(kVertex, kRed);
  ASSERT_TRUE(program.IsValid());
  ASSERT_NE(manager_->GetProgramObject(program), nullptr);
  EXPECT_EQ(Counts(), CountsOf(2, 1));
  // A broken fragment gives no program; its vertex module was made and is held by nobody.
  EXPECT_FALSE(manager_->CreateProgram(kVertex, kBroken).IsValid());
  EXPECT_EQ(Counts(), CountsOf(3, 1));
  manager_->Reclaim();
  EXPECT_EQ(Counts(), CountsOf(2, 1));
  // Program first, then (the program having held them) its modules on the next reclaim.
  program = ProgramHandle();
  manager_->Reclaim();
  EXPECT_EQ(Counts(), CountsOf(2, 0));
  // The fragment module moves into the vertex module's place as that goes, so it waits one more pass.
  manager_->Reclaim();
  EXPECT_EQ(Counts(), CountsOf(1, 0));
  manager_->Reclaim();
  EXPECT_EQ(Counts(), CountsOf(0, 0));
  EXPECT_EQ(manager_->GetModuleObject(ModuleHandle()), nullptr);
  EXPECT_EQ(manager_->GetProgramObject(ProgramHandle()), nullptr);
}

TEST_F(ShaderManagerTest, ReclaimPassesOnceOverEachTableAndKeepsNamedEntries) {
  manager_->AddBin(std::make_unique<ShaderBinEmbeddedVkTools>());
  ASSERT_TRUE(manager_->GetProgram("VORN_FILL_POINTS").IsValid());
  // Named entries are held by the name maps only, and stay.
  manager_->Reclaim();
  EXPECT_EQ(Counts(), CountsOf(2, 1));

  // Tables now hold [named, named, a, b, c] modules and [named, p, q, r] programs. Dropping a and c (p and
  // r) moves c (r) into a's (p's) place, which the pass has already left behind.
  ModuleHandle a = manager_->CreateModule(ShaderStage::kFragment, kRed);
  const ModuleHandle b = manager_->CreateModule(ShaderStage::kFragment, kRed);
  ModuleHandle c = manager_->CreateModule(ShaderStage::kFragment, kRed);
  const ModuleHandle vertex = manager_->GetModule("VORN_VS_FILL_POINTS");
  const ModuleHandle fragment = manager_->GetModule("VORN_FS_SOLID_COLOR");
  ProgramHandle p = manager_->CreateProgram(std::vector<ModuleHandle>{vertex, fragment});
  const ProgramHandle q = manager_->CreateProgram(std::vector<ModuleHandle>{vertex, fragment});
  ProgramHandle r = manager_->CreateProgram(std::vector<ModuleHandle>{vertex, fragment});
  ASSERT_TRUE(a.IsValid() && b.IsValid() && c.IsValid() && p.IsValid() && q.IsValid() && r.IsValid());
  EXPECT_EQ(Counts(), CountsOf(5, 4));
  a = ModuleHandle();
  c = ModuleHandle();
  p = ProgramHandle();
  r = ProgramHandle();
  manager_->Reclaim();
  EXPECT_EQ(Counts(), CountsOf(4, 3));
  manager_->Reclaim();
  EXPECT_EQ(Counts(), CountsOf(3, 2));
  EXPECT_NE(manager_->GetModuleObject(b), nullptr);
  EXPECT_NE(manager_->GetProgramObject(q), nullptr);
  manager_->Reclaim();
  EXPECT_EQ(Counts(), CountsOf(3, 2));
}

TEST_F(ShaderManagerTest, EditedModuleIsReloadedWithItsProgramsAtTheNextTick) {
  AddFolderBin();
  const ProgramHandle before = manager_->GetProgram("Solid");
  const ModuleHandle oldFragment = manager_->GetModule("solid.frag");
  const ModuleHandle vertex = manager_->GetModule("solid.vert");
  ASSERT_TRUE(before.IsValid());
  // The registry goes first, so a failed assertion does not destroy a registered timer.
  AutomaticShaderReloader reloader(*manager_);
  TimerRegistry timers;
  timers.Start(reloader, AutomaticShaderReloader::kPeriodNs);

  // Unchanged files are no edit.
  log_.Clear();
  reloader.OnTimer();
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_EQ(manager_->GetProgram("Solid"), before);

  Edit("solid.frag", kBlue, 5000);
  reloader.OnTimer();
  EXPECT_EQ(log_.LevelledLines(),
            (std::vector<std::string>{"INFO: Reloaded 1 shader modules.", "INFO: Reloaded 1 shader programs."}));
  const ProgramHandle after = manager_->GetProgram("Solid");
  ASSERT_TRUE(after.IsValid());
  EXPECT_NE(after, before);
  const ModuleHandle newFragment = manager_->GetModule("solid.frag");
  EXPECT_NE(newFragment, oldFragment);
  EXPECT_EQ(manager_->GetProgramObject(after)->Modules(), (std::vector<ModuleHandle>{vertex, newFragment}));
  // The replaced program and module still work for whoever holds them.
  ASSERT_NE(manager_->GetProgramObject(before), nullptr);
  EXPECT_EQ(manager_->GetProgramObject(before)->Modules(), (std::vector<ModuleHandle>{vertex, oldFragment}));
  EXPECT_NE(manager_->GetModuleObject(oldFragment)->Words(), manager_->GetModuleObject(newFragment)->Words());

  // Only the new time counts from now on.
  log_.Clear();
  reloader.OnTimer();
  EXPECT_TRUE(log_.Lines().empty());
  StopTimer(reloader);
}

TEST_F(ShaderManagerTest, ReplacedEntriesAreFreedOnceNobodyHoldsThem) {
  AddFolderBin();
  ASSERT_TRUE(manager_->GetProgram("Solid").IsValid());
  Edit("solid.frag", kBlue, 5000);
  manager_->ReloadChanged();
  EXPECT_EQ(Counts(), CountsOf(3, 2));
  // The old program goes first; it was the last holder of the old fragment module.
  manager_->Reclaim();
  EXPECT_EQ(Counts(), CountsOf(3, 1));
  manager_->Reclaim();
  EXPECT_EQ(Counts(), CountsOf(2, 1));
  EXPECT_NE(manager_->GetProgramObject(manager_->GetProgram("Solid")), nullptr);
}

TEST_F(ShaderManagerTest, CollectionFreesReplacedAndDroppedEntriesOnceTheirHoldersLetGo) {
  AddFolderBin();
  ProgramHandle drawn = manager_->GetProgram("Solid");
  ModuleHandle unnamed = manager_->CreateModule(ShaderStage::kFragment, kRed);
  ASSERT_TRUE(drawn.IsValid() && unnamed.IsValid());
  Edit("solid.frag", kBlue, 5000);
  manager_->ReloadChanged();
  EXPECT_EQ(Counts(), CountsOf(4, 2));
  // A frame still drawing with the replaced program holds it, and through it its old module.
  manager_->Collect();
  EXPECT_EQ(Counts(), CountsOf(4, 2));
  ASSERT_NE(manager_->GetProgramObject(drawn), nullptr);
  // Once let go, the program and the module only it held go in one collection, like the dropped module.
  drawn = ProgramHandle();
  unnamed = ModuleHandle();
  manager_->Collect();
  EXPECT_EQ(Counts(), CountsOf(2, 1));
  // What the names hold stays.
  manager_->Collect();
  EXPECT_EQ(Counts(), CountsOf(2, 1));
  EXPECT_NE(manager_->GetProgramObject(manager_->GetProgram("Solid")), nullptr);
}

TEST_F(ShaderManagerTest, FailedRecompileKeepsTheOldCodeUntilTheFileIsFixed) {
  AddFolderBin();
  const ProgramHandle before = manager_->GetProgram("Solid");
  const ModuleHandle oldVertex = manager_->GetModule("solid.vert");
  const ModuleHandle oldFragment = manager_->GetModule("solid.frag");
  ASSERT_TRUE(before.IsValid());

  // Only the fragment module is edited, and it breaks: no program is relinked.
  log_.Clear();
  Edit("solid.frag", kBroken, 5000);
  manager_->ReloadChanged();
  std::vector<std::string> lines = log_.LevelledLines();
  EXPECT_TRUE(InOrder(lines, {"ERRR: Glsl shader compilation failed due to a parsing error.",
                              "ERRR: Failed loading shader module 'solid.frag', see compilation error messages above.",
                              "ERRR: Failed reloading shader module 'solid.frag', see error messages above.",
                              "INFO: Reloaded 1 shader modules."}))
      << ::testing::PrintToString(lines);
  EXPECT_EQ(lines.back(), "INFO: Reloaded 1 shader modules.");
  EXPECT_EQ(manager_->GetProgram("Solid"), before);
  EXPECT_EQ(manager_->GetModule("solid.frag"), oldFragment);

  // The same broken file is not compiled again on every tick.
  log_.Clear();
  manager_->ReloadChanged();
  EXPECT_TRUE(log_.Lines().empty());

  // Both edited, the fragment still broken: the program is relinked with the old fragment module.
  Edit("solid.vert", "#version 450\nvoid main() { gl_Position = vec4(1.0); }\n", 9000);
  Edit("solid.frag", kBroken, 9000);
  manager_->ReloadChanged();
  lines = log_.LevelledLines();
  EXPECT_TRUE(InOrder(lines, {"ERRR: Failed reloading shader module 'solid.frag', see error messages above.",
                              "INFO: Reloaded 2 shader modules.", "INFO: Reloaded 1 shader programs."}))
      << ::testing::PrintToString(lines);
  const ProgramHandle relinked = manager_->GetProgram("Solid");
  EXPECT_NE(relinked, before);
  const ModuleHandle newVertex = manager_->GetModule("solid.vert");
  EXPECT_NE(newVertex, oldVertex);
  EXPECT_EQ(manager_->GetProgramObject(relinked)->Modules(), (std::vector<ModuleHandle>{newVertex, oldFragment}));

  // Fixed half a second after the broken save: the fix is what runs, however close the two saves were.
  log_.Clear();
  Edit("solid.frag", kBlue, 9500);
  manager_->ReloadChanged();
  EXPECT_EQ(log_.LevelledLines(),
            (std::vector<std::string>{"INFO: Reloaded 1 shader modules.", "INFO: Reloaded 1 shader programs."}));
  EXPECT_NE(manager_->GetModule("solid.frag"), oldFragment);
}

TEST_F(ShaderManagerTest, ThreadsAskingForOneProgramAtOnceShareOneEntry) {
  manager_->AddBin(std::make_unique<ShaderBinEmbeddedVkTools>());
  constexpr int kThreads = 4;
  std::vector<ProgramHandle> handles(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      handles[i] = manager_->GetProgram("VORN_FILL_TRIANGLES");
      // A bin added meanwhile must not disturb the lookups under way.
      manager_->AddBin(std::make_unique<ShaderBinEmbedded>());
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const ProgramHandle& handle : handles) {
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(handle, handles[0]);
  }
  // Copies made by threads that lost the race were erased at once.
  EXPECT_EQ(Counts(), CountsOf(2, 1));
}

TEST(ShaderManagerWithoutDeviceTest, HoldsBinsButMakesNoShaders) {
  LogCapture log;
  ShaderManager manager(nullptr);
  manager.AddBin(nullptr);
  manager.AddBin(std::make_unique<ShaderBinEmbeddedVkTools>());
  EXPECT_FALSE(manager.GetProgram("VORN_DRAW_TEXT").IsValid());
  EXPECT_EQ(log.LevelledLines(),
            (std::vector<std::string>{
                "ERRR: Cannot create shader module, ShaderManager has no device.",
                "ERRR: Failed loading shader module 'VORN_VS_TEXT', see compilation error messages above.",
                "ERRR: Failed loading module for shader program 'VORN_DRAW_TEXT', see error messages above."}));
  EXPECT_FALSE(manager.CreateProgram(kVertex, kRed).IsValid());
  EXPECT_EQ(manager.Statistics(), "Loaded Modules: 0\nLoaded Programs: 0");
}

}  // namespace
}  // namespace vorn
