// The application object: whole runs in this process on an offscreen output under the validation referee (the panel and
// a source plugin's pixels read back, the input images' fallbacks, and a failed start that still deinstantiates the
// plugin).
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/ExampleKavrin.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "output/GfxOutputManager.h"
#include "output/GfxOutputOffscreen.h"
#include "output/GfxOutputTypeOffscreen.h"
#include "tests/app/PluginTestSupport.h"
#include "tests/support/VulkanFixture.h"
#include "threading/MainThread.h"
#include "vkgl/OpenGLContext.h"

namespace kavrin {
namespace {

// A fresh XDG_DATA_HOME for the test, removed afterwards: the settings and the log live there.
class DataFolder {
 public:
  DataFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "example_kavrin_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern + "/";
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~DataFolder() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  const std::string& Root() const { return root_; }
  std::string SettingsPath() const { return root_ + "vavaro/Kavrin/UserSettings.txt"; }
  void WriteSettings(const std::string& text) const {
    std::filesystem::create_directories(root_ + "vavaro/Kavrin");
    std::ofstream(SettingsPath(), std::ios::binary) << text;
  }
  // A PNG whose every pixel is the colour.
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

 private:
  std::string root_;
};

class ExampleKavrinRunTest : public vorn::VulkanFixture {
 public:
  vorn::InstanceRequirements Validated(vorn::InstanceRequirements requirements) {
    return ValidatedRequirements(std::move(requirements));
  }

 protected:
  void SetUp() override {
    vorn::MainThread::Get();
    openOnSetUp_ = false;
    VulkanFixture::SetUp();
    context_ = vorn::CreateOpenGLContext();
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override {
    context_.reset();
    VulkanFixture::TearDown();
  }

  DataFolder data_;
  std::unique_ptr<vorn::OpenGLContext> context_;
};

// The application on an offscreen output of its own, under the validation layer, for a number of frames.
class TestKavrin : public ExampleKavrin {
 public:
  TestKavrin(vorn::OpenGLContext& context, ExampleKavrinRunTest& fixture, uint32_t width, uint32_t height)
      : ExampleKavrin(&context, std::nullopt), fixture_(fixture), width_(width), height_(height) {}

  void ConfigureInstance(vorn::InstanceRequirements& requirements) override {
    requirements = fixture_.Validated(requirements);
  }
  bool SetupOutputs(vorn::GfxOutputManager& outputs) override {
    const vorn::GfxOutputTypeHandle type =
        outputs.RegisterOutputType(std::make_unique<vorn::GfxOutputTypeOffscreen>(width_, height_));
    auto infos = outputs.EnumerateCreateInfos(type);
    const vorn::GfxOutputHandle output = outputs.CreateOutput(*infos.at(0));
    struct Find : vorn::GfxOutputManagerVisitor {
      void Visit(vorn::GfxOutput& visited) override { found = dynamic_cast<vorn::GfxOutputOffscreen*>(&visited); }
      vorn::GfxOutputOffscreen* found = nullptr;
    } find;
    outputs.VisitOutput(output, find);
    offscreen = find.found;
    return offscreen != nullptr;
  }
  void AfterExecution(vorn::FrameBlackboard& blackboard) override {
    ExampleKavrin::AfterExecution(blackboard);
    if (++frames == frameLimit) vorn::MainThread::Get().RequestStop();
  }

  vorn::GfxOutputOffscreen* offscreen = nullptr;
  int frames = 0;
  int frameLimit = 6;

 private:
  ExampleKavrinRunTest& fixture_;
  uint32_t width_;
  uint32_t height_;
};

struct Pixel {
  uint8_t r, g, b, a;
  bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Pixel& p) {
  return out << "(" << int{p.r} << ", " << int{p.g} << ", " << int{p.b} << ", " << int{p.a} << ")";
}

TEST_F(ExampleKavrinRunTest, ASourceFillsTheAreaBesideThePanel) {
  // Sections closed: the panel below their headers is its bare background.
  const std::string stored2 = data_.Png("stored2.png", 16, 8, 0, 0, 255);
  data_.WriteSettings("input2=" + stored2 +
                      "\nInputs(OS)=0\nPlugin Info(OS)=0\nParameters(OS)=0\nTime(OS)=0\nTempo(OS)=0\n");
  // 480 pixels for the plugin: no pixel centre falls on a stripe edge.
  constexpr uint32_t kWidth = 840, kHeight = 600;
  auto example = std::make_unique<TestKavrin>(*context_, *this, kWidth, kHeight);
  ASSERT_TRUE(context_->MakeCurrent());
  ASSERT_TRUE(example->Stage().SelectPlugin(test::ExamplePlugin("KavrinGradient")));
  // Still stripes, eight across: red (RGBA) and white (no saturation, full brightness).
  const float values[] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 2.0f};
  for (uint32_t i = 0; i < 10; ++i) example->Stage().Instance()->SetNumberValue(i, values[i]);
  ASSERT_TRUE(context_->ReleaseCurrent());
  const std::string input1 = data_.Png("input1.png", 32, 16, 0, 255, 0);
  example->Stage().SetStartupInput1(input1);
  example->Stage().SetStartupInput2(data_.Root() + "missing.png");

  ASSERT_EQ(example->Run(), 0);
  EXPECT_GE(example->frames, example->frameLimit);
  EXPECT_TRUE(log_.Contains(vorn::LogWarning, "Failed loading input2 from the command line, using the stored one."));
  EXPECT_TRUE(log_.Contains(vorn::LogError, "Failed loading file " + data_.Root() + "missing.png"));
  EXPECT_EQ(example->Settings().Input1(), input1);
  EXPECT_EQ(example->Settings().Input2(), stored2);

  std::vector<uint8_t> rgba;
  ASSERT_TRUE(example->offscreen->ReadLastImage(rgba));
  ASSERT_EQ(rgba.size(), size_t{kWidth} * kHeight * 4);
  auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &rgba[(size_t{y} * kWidth + x) * 4];
    return Pixel{p[0], p[1], p[2], p[3]};
  };
  // The theme's window background (0.11, 0.15, 0.17) across the panel's lower part.
  for (uint32_t x : {0u, 100u, 359u}) EXPECT_EQ(at(x, 500), (Pixel{28, 38, 43, 255})) << x;
  // The plugin renders 480 x 600, shown one to one right of the panel.
  const uint32_t pluginWidth = kWidth - 360;
  size_t wrong = 0;
  for (uint32_t x = 360; x < kWidth; ++x) {
    const double stripe = (x - 360 + 0.5) / pluginWidth * 8.0;
    const Pixel expected = stripe - std::floor(stripe) >= 0.5 ? Pixel{255, 255, 255, 255} : Pixel{255, 0, 0, 255};
    for (uint32_t y : {0u, 300u, kHeight - 1}) {
      if (at(x, y) == expected) continue;
      if (wrong++ == 0)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << at(x, y) << ", expected " << expected;
    }
  }
  EXPECT_EQ(wrong, 0u);
  example.reset();
}

TEST_F(ExampleKavrinRunTest, MissingStoredAndDefaultInputsEndTheRunWithMinusFiveAndThePluginIsReleased) {
  data_.WriteSettings("input1=" + data_.Root() + "gone.png\n");
  test::CallLog calls;
  auto example = std::make_unique<TestKavrin>(*context_, *this, 64, 64);
  ASSERT_TRUE(context_->MakeCurrent());
  ASSERT_TRUE(example->Stage().SelectPlugin(test::TestPlugin("AllParameterTypes")));
  ASSERT_TRUE(context_->ReleaseCurrent());

  // The tests' folder has no "Resources/" with the default images.
  EXPECT_EQ(example->Run(), vorn::Example::kExitInitialize);
  EXPECT_TRUE(log_.Contains(vorn::LogWarning, "Failed loading input1 from stored UserSettings, reverting to default."));
  EXPECT_TRUE(log_.Contains(vorn::LogError, "Failed loading input1, cannot run without our inputs."));
  EXPECT_EQ(example->frames, 0);
  example.reset();
  EXPECT_FALSE(context_->IsCurrent());
  const std::vector<uint32_t> codes = calls.Codes("AllTypes");
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(std::vector<uint32_t>(codes.end() - 3, codes.end()), (std::vector<uint32_t>{22, 19, 2}));
}

// An image wider than the device takes is refused from its header with one line; the stored one stays.
TEST_F(ExampleKavrinRunTest, AnInputLargerThanTheDeviceTakesIsRefusedAndTheStoredOneStays) {
  const std::string stored = data_.Png("stored.png", 16, 8, 0, 0, 255);
  // The tests' folder has no default images: both inputs are stored.
  data_.WriteSettings("input1=" + stored + "\ninput2=" + stored + "\n");
  const std::string wide = data_.Png("wide.png", 65536, 2, 255, 0, 0);
  auto example = std::make_unique<TestKavrin>(*context_, *this, 64, 64);
  example->frameLimit = 2;
  example->Stage().SetStartupInput1(wide);
  ASSERT_EQ(example->Run(), 0);
  bool refused = false;
  for (const std::string& line : log_.LevelledLines())
    refused = refused ||
              (line.rfind("ERRR: ", 0) == 0 &&
               line.find("The input image " + wide +
                         " is 65536 x 2 pixels, larger than this device's largest image of ") != std::string::npos);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(log_.Contains(vorn::LogWarning, "Failed loading input1 from the command line, using the stored one."));
  EXPECT_EQ(example->Settings().Input1(), stored);
  example.reset();
}

}  // namespace
}  // namespace kavrin
