// The start-up option scan over argument vectors, and how the options reach the application.
#include <algorithm>

#include "app/CommandLine.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "tests/app/PluginTestSupport.h"

namespace kavrin {

void PrintTo(const StartupOption& o, std::ostream* os) { *os << "{" << o.kind << ", '" << o.value << "'}"; }

namespace {

using test::TestPlugin;

// Takes the arguments by value, so the char pointers taken from each string stay valid for the
// whole ScanOptions call. The count passed is the number of arguments, and no trailing null
// pointer is added.
std::vector<StartupOption> Scan(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return ScanOptions(static_cast<int>(argv.size()), argv.data());
}

// Each case pins one scanning rule. Only the exact, case-sensitive spelling matches. An option
// always takes the next argument as its value, even when that argument looks like an option. An
// option with no argument after it is dropped. Scanning starts at index 0 rather than skipping a
// program name.
TEST(ScanOptions, MatchesWholeArgumentsAndTakesTheNextAsValue) {
  using O = StartupOption;
  const struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<StartupOption> options;
  } cases[] = {
      {"nothing", {"kavrin"}, {}},
      {"one plugin", {"kavrin", "-SelectPlugin", "/p/a.so"}, {{O::Plugin, "/p/a.so"}}},
      {"option last is ignored", {"kavrin", "/x", "-SelectPlugin"}, {}},
      {"value spelled like an option",
       {"kavrin", "-SelectPlugin", "-SelectInput1", "/i.png"},
       {{O::Plugin, "-SelectInput1"}}},
      {"help as a value", {"kavrin", "-SelectInput1", "-help"}, {{O::Input1, "-help"}}},
      {"other spellings",
       {"kavrin", "-selectplugin", "a", "--SelectPlugin", "b", "/SelectPlugin", "c", "-SelectPlugin ", "d",
        "-SelectInput", "e", "SelectInput2", "f", "-SELECTINPUT1", "g"},
       {}},
      {"repeated options in turn",
       {"kavrin", "-SelectPlugin", "a.so", "-SelectInput1", "1.png", "-SelectPlugin", "b.so", "-SelectInput2", "2.png",
        "-SelectInput1", "3.png"},
       {{O::Plugin, "a.so"}, {O::Input1, "1.png"}, {O::Plugin, "b.so"}, {O::Input2, "2.png"}, {O::Input1, "3.png"}}},
      {"from index 0", {"-SelectInput2", "x.png"}, {{O::Input2, "x.png"}}},
      {"trailing option after a pair", {"kavrin", "-SelectInput1", "a", "-SelectInput2"}, {{O::Input1, "a"}}},
      {"empty value", {"kavrin", "-SelectPlugin", ""}, {{O::Plugin, ""}}},
      {"value then unrelated arguments",
       {"kavrin", "-x", "-SelectInput2", "b", "c", "-SelectInput2"},
       {{O::Input2, "b"}}},
  };
  // The case label is streamed into the failure message so that a mismatch names its case. Both
  // sides print through PrintTo.
  for (const Case& c : cases) EXPECT_EQ(Scan(c.args), c.options) << c.what;
}

// A target that loads plugins for real, like the application, and records what it was asked.
class RecordingTarget : public StartupTarget {
 public:
  // The context is held by reference, so it must outlive the target. Each plugin instance is
  // created against it.
  explicit RecordingTarget(vorn::OpenGLContext& context) : context_(context) {}
  // Releases the instance before the library it was created from.
  ~RecordingTarget() override {
    instance.reset();
    library.reset();
  }
  // The request is recorded before loading, so failed loads still show in asked. A load or
  // instantiation failure returns false and leaves the previous library and instance in place.
  // Only a full success replaces both.
  bool SelectPlugin(const std::string& path) override {
    asked.push_back("plugin " + path);
    std::unique_ptr<PluginLibrary> loaded = LoadPluginLibrary(path);
    if (!loaded) return false;
    std::unique_ptr<PluginInstance> made = CreatePluginInstance(*loaded, context_);
    if (!made) return false;
    instance = std::move(made);
    library = std::move(loaded);
    return true;
  }
  // Stays null until a SelectPlugin call has succeeded.
  const PluginInstance* CurrentPluginInstance() const override { return instance.get(); }
  // Inputs are only recorded. Nothing is loaded for them.
  void SetStartupInput1(const std::string& path) override { asked.push_back("input1 " + path); }
  void SetStartupInput2(const std::string& path) override { asked.push_back("input2 " + path); }

  // Requests in call order, as "plugin <path>", "input1 <path>" or "input2 <path>".
  std::vector<std::string> asked;
  std::unique_ptr<PluginLibrary> library;
  std::unique_ptr<PluginInstance> instance;

 private:
  vorn::OpenGLContext& context_;
};

class StartupOptionsTest : public test::PluginHostTest {};

TEST_F(StartupOptionsTest, OptionsReachTheTargetInOrderAndASelectedPluginIsDescribed) {
  const std::string path = TestPlugin("AllParameterTypes");
  RecordingTarget target(Context());
  // Options are mixed and repeated so that the expected list can show they are applied strictly in
  // the given order, with no grouping by kind.
  ApplyStartupOptions({{StartupOption::Input1, "/a.png"},
                       {StartupOption::Plugin, path},
                       {StartupOption::Input2, "/b.png"},
                       {StartupOption::Input1, "/c.png"}},
                      target);
  EXPECT_EQ(target.asked,
            (std::vector<std::string>{"input1 /a.png", "plugin " + path, "input2 /b.png", "input1 /c.png"}));
  ASSERT_NE(target.instance, nullptr);

  // The info log for a described plugin is a header, a parameter count, one line per parameter,
  // and then element and extension lines.
  const std::vector<std::string> lines = log_.Messages(vorn::LogInfo);
  auto has = [&lines](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Plugin '" + path + "': name 'AllTypes', unique ID 'KALL', FFGL 2.1, Source.");
  EXPECT_EQ(lines[1], "21 parameters.");
  // For example, 2 header lines, 21 parameter lines, 3 option elements and 3 file extensions give
  // 29 lines.
  EXPECT_EQ(lines.size(), 2u + 21u + 3u + 3u);
  for (const char* expected : {
           "Parameter 0: name 'Enabled', display name 'Enabled', type 0, group 'Switches', default 1.000, range 0.000 "
           "to 1.000",
           "Parameter 14: name 'Size', display name 'Size (px)', type 10, group '', default 4.000, range 2.000 to "
           "10.000",
           "Parameter 15: name 'Mode', display name 'Mode', type 11, group '', default 0.500, range 0.000 to 1.000",
           "Element 0: 'Off' = 0.000",
           "Element 1: 'Half' = 0.500",
           "Element 2: 'Full' = 1.000",
           "Parameter 16: name 'Image', display name 'Image', type 14, group '', value '', range 0.000 to 1.000",
           "Extension 2: 'TGA'",
           "Parameter 17: name 'Caption', display name 'Caption', type 100, group '', default 'Kavrin', range 0.000 to "
           "1.000",
           "Parameter 18: name 'Secret', display name 'Secret', type 10, group '', default 0.500, range 0.000 to "
           "1.000, hidden",
           "Parameter 19: name 'Unknown', display name 'Unknown', type 13, group '', default 0.000, range 0.000 to "
           "1.000",
       })
    EXPECT_TRUE(has(expected)) << expected;

  // The plugin stays with the target: no deinstantiation yet.
  const std::vector<uint32_t> codes = calls_.Codes("AllTypes");
  // The target is still in scope here, so its destructor has not released the instance when the
  // calls are counted.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 18u), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 19u), 0);
}

// A plugin is described only when it both loads and instantiates. A later failure keeps the
// earlier plugin and adds no description.
TEST_F(StartupOptionsTest, OnlyASelectedPluginIsDescribed) {
  const struct Case {
    std::vector<std::string> plugins;
    std::vector<std::string> described;
  } cases[] = {
      {{"Missing"}, {}},
      {{"NoPlugMain", "Recorder"}, {"Recorder"}},
      {{"Recorder", "InitFails"}, {"Recorder"}},
      {{"Recorder", "NoInstance"}, {"Recorder"}},
      {{"Recorder", "NullResults"}, {"Recorder", "NullResults"}},
  };
  for (const Case& c : cases) {
    // Cleared per case so each case sees only its own lines. The check after the loop therefore
    // sees only the last case's log.
    log_.Clear();
    std::vector<StartupOption> options;
    for (const std::string& p : c.plugins) options.push_back({StartupOption::Plugin, TestPlugin(p)});
    RecordingTarget target(Context());
    ApplyStartupOptions(options, target);
    std::vector<std::string> described;
    for (const std::string& line : log_.Messages(vorn::LogInfo))
      for (const std::string& p : c.plugins)
        if (line.rfind("Plugin '" + TestPlugin(p) + "'", 0) == 0) described.push_back(p);
    EXPECT_EQ(described, c.described) << c.plugins.back();
  }
  const std::vector<std::string> info = log_.Messages(vorn::LogInfo);
  // A plugin whose queries return nothing is still described, with this line in place of its
  // details.
  EXPECT_NE(std::find(info.begin(), info.end(), "Plugin '" + TestPlugin("NullResults") + "' gives no information."),
            info.end());
}

// An empty path selects nothing and is no load failure: the first start has no stored plugin either.
TEST_F(StartupOptionsTest, AnEmptyPluginPathIsNotPassedOn) {
  RecordingTarget target(Context());
  // The empty path follows a real one, so the test also shows that the earlier selection survives.
  ApplyStartupOptions({{StartupOption::Plugin, TestPlugin("Recorder")}, {StartupOption::Plugin, ""}}, target);
  EXPECT_EQ(target.asked, std::vector<std::string>{"plugin " + TestPlugin("Recorder")});
  EXPECT_EQ(log_.Messages(vorn::LogError), std::vector<std::string>{});
}

}  // namespace
}  // namespace kavrin
