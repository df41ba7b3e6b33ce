// The plugin stage without a window: plugin selection with the stored values and the reasons a plugin cannot
// run, the two setups (window run and check run) side by side, and on an offscreen engine the inputs' order
// of fallbacks and the plugin's frames across failed selections and a reload.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "app/PluginStage.h"
#include "app/RenderPassFFGL.h"
#include "app/UserSettings.h"
#include "tests/app/PluginTestSupport.h"
#include "tests/vkgl/InteropFixture.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// A fresh folder for the test's settings, images and plugin files, removed afterwards.
class DataFolder {
 public:
  DataFolder() {
    std::string pattern = (fs::temp_directory_path() / "plugin_stage_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern + "/";
  }
  ~DataFolder() {
    std::error_code error;
    fs::remove_all(root_, error);
  }
  const std::string& Root() const { return root_; }
  std::string SettingsPath() const { return root_ + "UserSettings.txt"; }
  void WriteSettings(const std::string& text) const { std::ofstream(SettingsPath(), std::ios::binary) << text; }
  // A PNG of the size whose every pixel is the colour.
  std::string Png(const std::string& name, int width, int height, uint8_t r, uint8_t g, uint8_t b) const {
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = r;
      pixels[i + 1] = g;
      pixels[i + 2] = b;
      pixels[i + 3] = 255;
    }
    const std::string path = root_ + name;
    stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4);
    return path;
  }
  // Puts `source` at `name` as a build tool does: written beside it, then renamed onto it.
  std::string Place(const std::string& name, const std::string& source) const {
    const std::string path = root_ + name;
    fs::copy_file(source, path + ".tmp", fs::copy_options::overwrite_existing);
    fs::rename(path + ".tmp", path);
    return path;
  }

 private:
  std::string root_;
};

bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  const std::string text((std::istreambuf_iterator<char>(maps)), {});
  return text.find(path) != std::string::npos;
}

// The window run's stage: stored values, private copies and the watcher.
class StageSelectionTest : public test::PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    settings_ = std::make_unique<UserSettings>(data_.SettingsPath());
  }
  void TearDown() override {
    stage_.reset();
    PluginHostTest::TearDown();
  }
  PluginStage& WindowStage() {
    settings_->Load();
    stage_ = std::make_unique<PluginStage>(&Context(), PluginStage::Setup{"StageSelectionTest", settings_.get(), true});
    return *stage_;
  }

  DataFolder data_;
  std::unique_ptr<UserSettings> settings_;
  std::unique_ptr<PluginStage> stage_;
};

TEST_F(StageSelectionTest, StoredValuesAreRestoredOnlyIntoParametersOfTheirKind) {
  // A number stored for the text parameter would reach the plugin as a pointer and crash it; a text stored
  // for a number parameter is no number. Each is said once, however often the plugin is selected.
  data_.WriteSettings(
      "KALL::Size(F)=7.5\nKALL::Caption(F)=3\nKALL::Mode(T)=abc\nKALL::Image(T)=/pictures/a.png\n"
      "KALL::Enabled(F)=0\nKALL::Red(F)=nan\nKALL::Green(F)=-inf\n");
  PluginStage& stage = WindowStage();
  ASSERT_TRUE(stage.SelectPlugin(test::TestPlugin("AllParameterTypes")));
  ASSERT_TRUE(stage.SelectPlugin(test::TestPlugin("AllParameterTypes")));
  PluginInstance& instance = *stage.Instance();
  EXPECT_EQ(instance.GetNumberValue(14), 7.5f);
  EXPECT_EQ(instance.GetNumberValue(0), 0.0f);
  EXPECT_EQ(instance.GetTextValue(16), "/pictures/a.png");
  EXPECT_EQ(instance.GetTextValue(17), "Kavrin");
  EXPECT_EQ(instance.GetNumberValue(15), 0.5f);
  // "nan" and "-inf" are no numbers: stored as 0, never NaN or infinity.
  EXPECT_EQ(instance.GetNumberValue(2), 0.0f);
  EXPECT_EQ(instance.GetNumberValue(3), 0.0f);
  EXPECT_EQ(log_.Messages(vorn::LogWarning),
            (std::vector<std::string>{
                "The stored value of 'KALL::Mode' is a text but the parameter takes a number; it is ignored.",
                "The stored value of 'KALL::Caption' is a number but the parameter takes a text; it is ignored."}));
}

// The reason a chosen plugin cannot run is kept for the panel (in red under the plugin row), said once in the
// log, and cleared by the next plugin that runs.
TEST_F(StageSelectionTest, APluginThatCannotRunSaysWhy) {
  const std::string fifo = data_.Root() + "libPipe.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string failure;
  } cases[] = {
      {test::TestPlugin("NoInstance"),
       "The plugin '" + test::TestPlugin("NoInstance") + "' gave no instance (Instantiate failed); it cannot run."},
      {fifo, "Failed loading ffgl plugin from '" + fifo + "', error: it is not a regular file (a FIFO)"},
      {"/dev/zero",
       "Failed loading ffgl plugin from '/dev/zero', error: it is not a regular file (a character device)"},
      {test::TestPlugin("InitFails"),
       "Failed loading ffgl plugin from '" + test::TestPlugin("InitFails") + "', plugin's initialization failed."},
  };
  PluginStage& stage = WindowStage();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    log_.Clear();
    EXPECT_FALSE(stage.SelectPlugin(c.path));
    EXPECT_EQ(stage.ReloadFailure(), c.failure);
    EXPECT_EQ(log_.Messages(vorn::LogError), std::vector<std::string>{c.failure});
    EXPECT_EQ(settings_->LoadedPlugin(), "");
  }
  ASSERT_TRUE(stage.SelectPlugin(test::TestPlugin("AllParameterTypes")));
  EXPECT_EQ(stage.ReloadFailure(), "");
}

TEST_F(StageSelectionTest, ABadLibraryKeepsThePluginItsValuesAndTheStoredPath) {
  PluginStage& stage = WindowStage();
  const std::string good = test::TestPlugin("AllParameterTypes");
  // Backslashes are read as folder separators.
  std::string backslashed = good;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  ASSERT_TRUE(stage.SelectPlugin(backslashed));
  EXPECT_EQ(settings_->LoadedPlugin(), good);
  const PluginInstance* instance = stage.Instance();
  stage.Instance()->SetNumberValue(14, 9.0f);

  for (const std::string& bad : {test::TestPlugin("NoPlugMain"), test::TestPlugin("NoInstance"),
                                 test::TestPlugin("InitFails"), data_.Root() + "missing.so", std::string()}) {
    EXPECT_FALSE(stage.SelectPlugin(bad)) << bad;
    EXPECT_EQ(stage.Instance(), instance) << bad;
    EXPECT_EQ(stage.Instance()->GetNumberValue(14), 9.0f) << bad;
    EXPECT_EQ(settings_->LoadedPlugin(), good) << bad;
  }
  UserSettings stored(data_.SettingsPath());
  ASSERT_TRUE(stored.Load());
  EXPECT_EQ(stored.LoadedPlugin(), good);
}

// The stored plugin stands in when none runs, and the reason the command line's plugin failed stays shown.
TEST_F(StageSelectionTest, TheStoredPluginStandsInAndTheEarlierReasonStays) {
  data_.WriteSettings("loadedPlugin=" + test::TestPlugin("AllParameterTypes") + "\n");
  PluginStage& stage = WindowStage();
  ASSERT_EQ(settings_->LoadedPlugin(), test::TestPlugin("AllParameterTypes"));
  EXPECT_FALSE(stage.SelectPlugin(test::TestPlugin("NoInstance")));
  const std::string reason = stage.ReloadFailure();
  ASSERT_FALSE(reason.empty());
  stage.SelectStoredPlugin();
  ASSERT_NE(stage.Instance(), nullptr);
  EXPECT_EQ(stage.Library()->SourcePath(), test::TestPlugin("AllParameterTypes"));
  EXPECT_EQ(stage.ReloadFailure(), reason);
  // With a plugin running the stored one is not loaded again.
  const PluginInstance* running = stage.Instance();
  stage.SelectStoredPlugin();
  EXPECT_EQ(stage.Instance(), running);
}

// The window run loads a private copy, stores its choices and watches the file; the check run loads the file
// as it is, keeps nothing and never reloads. Both name a plugin that gives no instance, in their own words,
// and keep its identity for the report.
TEST_F(StageSelectionTest, TheWindowAndTheCheckSetupsLoadStoreAndReloadTheirOwnWay) {
  UserSettings settings(data_.SettingsPath());
  const struct {
    const char* name;
    UserSettings* settings;
    bool hotReload;
    bool mapsTheFile;
    std::string noInstance;
  } cases[] = {
      {"window", &settings, true, false, "' gave no instance (Instantiate failed); it cannot run."},
      {"check", nullptr, false, true, "'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.SetLoadedPlugin("");
    // A path of its own per case: a library once mapped stays mapped.
    const std::string path = data_.Place(std::string("libRebuilt-") + c.name + ".so", test::TestPlugin("RebuiltA"));
    PluginStage stage(&Context(), PluginStage::Setup{c.name, c.settings, c.hotReload});
    ASSERT_TRUE(stage.SelectPlugin(path));
    EXPECT_EQ(stage.Library()->SourcePath(), path);
    EXPECT_EQ(Mapped(path), c.mapsTheFile);
    EXPECT_EQ(settings.LoadedPlugin(), c.settings ? path : "");
    EXPECT_TRUE(stage.IsSource());

    // A new build that stood still over two polls.
    data_.Place(std::string("libRebuilt-") + c.name + ".so", test::TestPlugin("RebuiltB"));
    int64_t now = 1'000'000'000'000;
    for (int poll = 0; poll < 3; ++poll) stage.PollPluginFile(now += PluginFileWatcher::kPeriodNs);
    EXPECT_EQ(stage.Instance()->GetDefaultText(1), c.hotReload ? "B" : "A");

    const PluginInstance* running = stage.Instance();
    const std::string noInstance = test::TestPlugin("NoInstance");
    EXPECT_FALSE(stage.SelectPlugin(noInstance));
    EXPECT_EQ(stage.ReloadFailure(),
              (c.settings ? "The plugin '" : "Failed instantiating ffgl plugin from '") + noInstance + c.noInstance);
    EXPECT_EQ(stage.Instance(), running);
    ASSERT_TRUE(stage.LoadedInfo().has_value());
    EXPECT_EQ(FFGLInfoName(*stage.LoadedInfo()), "NoInstance");
  }
}

// The stage on an offscreen engine under the validation referee, as a run's render thread has it: the context
// current on the test's thread.
class StageFrameTest : public vorn::test::InteropFixture {
 protected:
  void SetUp() override {
    InteropFixture::SetUp();
    if (HasFatalFailure()) return;
    // The stage makes its own interop manager.
    manager_.reset();
    settings_ = std::make_unique<UserSettings>(data_.SettingsPath());
  }
  void TearDown() override {
    if (context_ && !context_->IsCurrent()) context_->MakeCurrent();
    stage_.reset();
    InteropFixture::TearDown();
  }
  PluginStage& Stage() {
    settings_->Load();
    stage_ = std::make_unique<PluginStage>(context_.get(), PluginStage::Setup{"StageFrameTest", settings_.get(), true});
    EXPECT_TRUE(stage_->Initialize(*engine_));
    return *stage_;
  }
  // One frame of the plugin at the output's size; the colour at the output's centre.
  vorn::test::Rgba Frame() {
    vorn::FrameGraphImage published;
    EXPECT_TRUE(RenderFrame([&](vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard) {
      published = stage_->AddToFrame(graph, blackboard, 16, 16);
      CopyFrom(published, true);
    }));
    EXPECT_FALSE(published.IsNull());
    const vorn::test::Picture picture = ReadOutput();
    if (picture.pixels.empty()) return {};
    return picture.At(8, 8);
  }

  DataFolder data_;
  std::unique_ptr<UserSettings> settings_;
  std::unique_ptr<PluginStage> stage_;
};

::testing::AssertionResult Near(vorn::test::Rgba actual, vorn::test::Rgba expected) {
  const auto off = [](uint8_t a, uint8_t b) { return std::abs(int{a} - int{b}) > 1; };
  if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b) || off(actual.a, expected.a))
    return ::testing::AssertionFailure() << actual << " is not " << expected;
  return ::testing::AssertionSuccess();
}

// Each input: the command line's image, else the stored one, else the shipped default (none beside the tests'
// binary); the image that loads is stored, and one that does not leaves the stored path alone.
TEST_F(StageFrameTest, InputsFallBackFromTheCommandLineToTheStoredImage) {
  const std::string given = data_.Png("given.png", 8, 4, 255, 0, 0);
  const std::string stored = data_.Png("stored.png", 4, 2, 0, 255, 0);
  const std::string gone = data_.Root() + "gone.png";
  const struct {
    const char* name;
    std::optional<std::string> startup;
    std::string stored;
    // The width of the image that runs; 0 when none loads.
    uint32_t width;
    std::vector<std::string> warnings;
  } cases[] = {
      {"command line", given, stored, 8, {}},
      {"stored without a command line", std::nullopt, stored, 4, {}},
      {"stored after the command line's failed",
       gone,
       stored,
       4,
       {"Failed loading input1 from the command line, using the stored one.",
        "Failed loading input2 from the command line, using the stored one."}},
      {"none",
       gone,
       gone,
       0,
       {"Failed loading input1 from the command line, using the stored one.",
        "Failed loading input1 from stored UserSettings, reverting to default."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings_->SetInput1(c.stored);
    settings_->SetInput2(c.stored);
    ASSERT_TRUE(settings_->Save());
    PluginStage& stage = Stage();
    if (c.startup) {
      stage.SetStartupInput1(*c.startup);
      stage.SetStartupInput2(*c.startup);
    }
    log_.Clear();
    EXPECT_EQ(stage.InitializeInputs(), c.width != 0);
    EXPECT_EQ(log_.Messages(vorn::LogWarning), c.warnings);
    for (int which : {1, 2}) {
      if (c.width == 0 && which == 2) break;
      const std::optional<ImageSize> size = stage.InputSize(which);
      if (c.width == 0) {
        EXPECT_FALSE(size.has_value());
        EXPECT_TRUE(log_.Contains(vorn::LogError, "Failed loading input1, cannot run without our inputs."));
        continue;
      }
      ASSERT_TRUE(size.has_value()) << which;
      EXPECT_EQ(size->width, c.width) << which;
    }
    EXPECT_EQ(settings_->Input1(), c.width == 8 ? given : c.stored);
    EXPECT_EQ(settings_->Input2(), c.width == 8 ? given : c.stored);
    stage_.reset();
  }
}

// The plugin's frames: the stored value restored, a failed selection that leaves the running plugin drawing,
// and a reload whose new build draws from the next frame with the running value, its diagnostics afresh.
TEST_F(StageFrameTest, FramesShowTheRunningPluginAcrossAFailedSelectionAndAReload) {
  data_.WriteSettings("KRBL::Level(F)=0.2\n");
  const std::string path = data_.Place("libRebuilt.so", test::TestPlugin("RebuiltA"));
  PluginStage& stage = Stage();
  int before = 0;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  stage.SetFrameHooks([&] { ++before; },
                      [&](uint32_t framebuffer, uint32_t width, uint32_t height) {
                        EXPECT_NE(framebuffer, 0u);
                        sizes.emplace_back(width, height);
                      });

  // A run never renders without both inputs.
  ASSERT_TRUE(stage.SelectInput(1, data_.Png("input.png", 16, 16, 9, 9, 9)));
  ASSERT_TRUE(stage.SelectInput(2, data_.Root() + "input.png"));
  ASSERT_TRUE(stage.SelectPlugin(path));
  EXPECT_TRUE(Near(Frame(), {51, 26, 0, 255})) << "build A at the stored level 0.2";

  EXPECT_FALSE(stage.SelectPlugin(test::TestPlugin("NoInstance")));
  EXPECT_FALSE(stage.ReloadFailure().empty());
  EXPECT_TRUE(Near(Frame(), {51, 26, 0, 255})) << "build A still";
  EXPECT_EQ(stage.Pass()->Diagnostics().FramesRendered(), 2u);

  // Set on the instance only: the running value outlasts the stored one.
  stage.Instance()->SetNumberValue(0, 1.0f);
  data_.Place("libRebuilt.so", test::TestPlugin("RebuiltB"));
  ASSERT_TRUE(stage.ReloadPlugin());
  EXPECT_TRUE(Near(Frame(), {0, 128, 255, 255})) << "build B at the running level 1";
  EXPECT_EQ(stage.Pass()->Diagnostics().FramesRendered(), 1u);

  EXPECT_EQ(before, 3);
  EXPECT_EQ(sizes, (std::vector<std::pair<uint32_t, uint32_t>>(3, {16, 16})));
}

}  // namespace
}  // namespace kavrin
