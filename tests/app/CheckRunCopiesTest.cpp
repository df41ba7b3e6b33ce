// The resize check and the instance check through the real binary: plugins that size themselves at creation
// or keep a parameter in a global are found, with their images beside the report; well-behaved twins pass.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/InputImage.h"
#include "tests/app/CheckRunFolder.h"

namespace kavrin::test {
namespace {

std::string TestPluginPath(const std::string& name) {
  return std::string(KAVRIN_TEST_PLUGIN_DIR) + "/lib" + name + ".so";
}

// The share of red pixels in a PNG, and its size.
struct RedArea {
  uint32_t width = 0, height = 0;
  uint64_t red = 0;
};

RedArea ReadRedArea(const std::string& path) {
  const std::optional<DecodedImage> image = DecodeImageFile(path);
  if (!image) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  RedArea area{image->width, image->height, 0};
  for (size_t i = 0; i < image->rgba.size(); i += 4) area.red += image->rgba[i] == 255;
  return area;
}

using CheckRunCopiesTest = CheckRunFolderTest;

TEST_F(CheckRunCopiesTest, ThePluginIsCreatedAtTheSizeItFirstRendersAt) {
  // A plugin that sizes itself at creation draws its quarter right when code 18 carries the real size.
  ASSERT_EQ(RunHeadless({"-SelectPlugin", TestPluginPath("SizedAtCreation"), "-CheckFrames", "2", "-CheckSize", "64x32",
                         "-SaveOutput", "out.png"}),
            0)
      << output_ << errors_;
  const RedArea area = ReadRedArea(Path("out.png"));
  EXPECT_EQ(area.width, 64u);
  EXPECT_EQ(area.red, 32u * 16u);
}

TEST_F(CheckRunCopiesTest, TheResizeCheckFindsAPluginThatIgnoresCode23) {
  struct Case {
    std::string plugin;
    int exitCode;
    bool follows;
  };
  for (const Case& c : {Case{"SizedAtCreation", 10, false}, Case{"FollowsResize", 0, true}}) {
    SCOPED_TRACE(c.plugin);
    std::filesystem::remove(Path("report.resized.png"));
    ASSERT_EQ(RunHeadless({"-SelectPlugin", TestPluginPath(c.plugin), "-CheckFrames", "4", "-CheckSize", "64x32",
                           "-CheckResize", "128x96", "-Report", "report.json", "-SaveOutput", "out.png"}),
              c.exitCode)
        << output_ << errors_;
    const Json check = Report()["resizeCheck"];
    EXPECT_EQ(check["width"].Int(), 128);
    EXPECT_EQ(check["height"].Int(), 96);
    EXPECT_EQ(check["atFrame"].Int(), 3);
    EXPECT_EQ(check["follows"].boolean, c.follows);
    // The last frame is at the new size either way.
    EXPECT_EQ(ReadRedArea(Path("out.png")).width, 128u);
    if (c.follows) {
      EXPECT_EQ(check["differingPixels"].Int(), 0);
      EXPECT_TRUE(check["resizedImage"].IsNull());
      EXPECT_NE(output_.find("the plugin follows a resize"), std::string::npos) << output_;
      continue;
    }
    // Sized for 64x32, it keeps drawing a 32x16 quarter; created at 128x96 it draws 64x48.
    EXPECT_EQ(check["differingPixels"].Int(), 64 * 48 - 32 * 16);
    EXPECT_NE(output_.find("the plugin does not follow a resize"), std::string::npos) << output_;
    // Beside the report, named as the report was given.
    EXPECT_EQ(check["resizedImage"].text, "report.resized.png");
    EXPECT_EQ(check["createdImage"].text, "report.created.png");
    EXPECT_EQ(ReadRedArea(Path("report.resized.png")).red, 32u * 16u);
    EXPECT_EQ(ReadRedArea(Path("report.created.png")).red, 64u * 48u);
    EXPECT_EQ(Report()["result"].text, "findings");
  }
}

TEST_F(CheckRunCopiesTest, TheInstanceCheckFindsStateKeptInGlobals) {
  ASSERT_EQ(RunHeadless({"-SelectPlugin", TestPluginPath("GlobalParameter"), "-CheckFrames", "3", "-CheckSize", "16x16",
                         "-CheckInstances", "3", "-SetParameter", "Level=0.5", "-Report", "report.json"}),
            10)
      << output_ << errors_;
  const Json check = Report()["instanceCheck"];
  ASSERT_EQ(check.Size(), 3u);
  // The level set last (instance 3's) is the one every instance draws: the first two differ from alone.
  const bool interferes[] = {true, true, false};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(check[k]["instance"].Int(), static_cast<int64_t>(k + 1));
    EXPECT_EQ(check[k]["interferes"].boolean, interferes[k]);
    EXPECT_EQ(check[k]["differingPixels"].Int(), interferes[k] ? 256 : 0);
  }
  // Each instance has values of its own, the first those given.
  EXPECT_EQ(check[0]["values"][0].text, "Level=0.5");
  EXPECT_NE(check[1]["values"][0].text, check[0]["values"][0].text);
  EXPECT_NE(check[2]["values"][0].text, check[1]["values"][0].text);
  EXPECT_NE(output_.find("instances interfere: instance 1 of 3"), std::string::npos) << output_;
  EXPECT_NE(output_.find("-SetParameter \"" + check[1]["values"][0].text + "\""), std::string::npos) << output_;
  EXPECT_TRUE(std::filesystem::exists(Path("report.instance1.png")));
  EXPECT_TRUE(std::filesystem::exists(Path("report.instance1-alone.png")));

  // Per-instance state passes, and so does a shipped plugin with many parameters.
  for (const std::string& plugin :
       {TestPluginPath("InstanceParameter"), std::string(KAVRIN_EXAMPLE_PLUGIN_DIR) + "/libKavrinGradient.so"}) {
    SCOPED_TRACE(plugin);
    ASSERT_EQ(RunHeadless({"-SelectPlugin", plugin, "-CheckFrames", "3", "-CheckSize", "32x16", "-CheckInstances", "4",
                           "-Report", "report.json"}),
              0)
        << output_ << errors_;
    EXPECT_EQ(Report()["instanceCheck"].Size(), 4u);
    EXPECT_NE(output_.find("Instance check with 4 instances: each draws as it does alone."), std::string::npos)
        << output_;
  }
}

TEST_F(CheckRunCopiesTest, TheChecksRefuseWhatTheyCannotCompare) {
  struct Case {
    std::vector<std::string> options;
    std::string error;
  };
  const Case cases[] = {
      {{"-CheckFrames", "1", "-CheckResize", "32x32"},
       "-CheckResize needs -CheckFrames 2 or more: the size changes after half the frames."},
      {{"-CheckFrames", "4", "-CheckResize", "32x32", "-SweepParameters"},
       "-CheckResize cannot be combined with -SweepParameters."},
      {{"-CheckFrames", "4", "-CheckInstances", "2", "-SweepParameters"},
       "-CheckInstances cannot be combined with -SweepParameters."},
      {{"-CheckFrames", "4", "-CheckResize", "100000x8"},
       "-CheckResize '100000x8' is larger than this device's largest image, 16384x16384."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> arguments = {"-SelectPlugin", TestPluginPath("FollowsResize"), "-Report", "report.json"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(RunHeadless(arguments), 13);
    EXPECT_EQ(Report()["problems"][0].text, c.error);
  }
}

}  // namespace
}  // namespace kavrin::test
