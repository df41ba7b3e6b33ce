// The host side of FFGL against our test plugins: load failures and their texts, the call order and
// arguments the plugins see, result decoding, null and failed answers, one deinitialisation per module,
// and the plugin's log hook.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "app/FFGLCodes.h"
#include "app/ParameterKey.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "tests/app/PluginTestSupport.h"

namespace kavrin {
namespace {

using test::Call;
using test::TestPlugin;

class PluginLibraryTest : public test::PluginHostTest {
 protected:
  void TearDown() override {
    // Whatever a test did, the host never used a code outside its table.
    static const std::set<uint32_t> allowed = {0,  2,  4,  5,  6,  8,  9,  10, 15, 17, 18, 19, 20, 21,
                                               22, 23, 31, 34, 35, 36, 38, 41, 43, 44, 45, 50, 51};
    for (const Call& c : calls_.Read()) EXPECT_TRUE(allowed.count(c.code)) << "code " << c.code << " from " << c.plugin;
    PluginHostTest::TearDown();
  }

  std::vector<std::string> Errors() const { return log_.Messages(vorn::LogError); }
};

std::string DlopenError(const std::string& path) {
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_EQ(handle, nullptr);
  const char* text = dlerror();
  return text ? text : "";
}

TEST_F(PluginLibraryTest, LoadFailuresReturnNullWithTheirMessage) {
  const std::string missing = std::string(KAVRIN_TEST_PLUGIN_DIR) + "/libMissing.so";
  const std::string noPlugMain = TestPlugin("NoPlugMain");
  const std::string initFails = TestPlugin("InitFails");
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {missing, "Failed loading ffgl plugin from '" + missing + "', error: " + DlopenError(missing)},
      // Without "./" dlopen would find the system's libm and report the missing plugMain instead.
      {"libm.so.6", "Failed loading ffgl plugin from 'libm.so.6', error: " + DlopenError("./libm.so.6")},
      {noPlugMain, "Failed loading ffgl plugin from '" + noPlugMain +
                       "', dll lacks plugMain function, it probably isn't a ffgl plugin."},
      {initFails, "Failed loading ffgl plugin from '" + initFails + "', plugin's initialization failed."},
  };
  for (const Case& c : cases) {
    log_.Clear();
    EXPECT_EQ(LoadPluginLibrary(c.path), nullptr) << c.path;
    EXPECT_EQ(Errors(), std::vector<std::string>{c.message});
  }
  // The failed initialisation was answered with a deinitialisation, and nothing else was asked.
  EXPECT_EQ(calls_.Codes("InitFails"), (std::vector<uint32_t>{34, 2}));
}

TEST_F(PluginLibraryTest, BareFileNameLoadsFromTheCurrentFolder) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(KAVRIN_TEST_PLUGIN_DIR), 0);
  std::unique_ptr<PluginLibrary> library = LoadPluginLibrary("libRecorder.so");
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_NE(library, nullptr);
  std::unique_ptr<PluginLibrary> same = LoadPluginLibrary(TestPlugin("Recorder"));
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(library->Module().handle, same->Module().handle);
}

TEST_F(PluginLibraryTest, InstanceCallsComeInOrderWithTheirArguments) {
  std::unique_ptr<PluginLibrary> library = LoadPluginLibrary(TestPlugin("Recorder"));
  ASSERT_NE(library, nullptr);
  EXPECT_FALSE(library->HasLogCallback());
  // The recorder declines the set-time capability.
  EXPECT_FALSE(library->TakesTime());
  std::unique_ptr<PluginInstance> instance = CreatePluginInstance(*library, Context(), 1280, 720);
  ASSERT_NE(instance, nullptr);
  const uint64_t id = instance->InstanceId();
  instance->Resize(640, 360);
  instance->SetBeatInfo(96.0f, 0.25f);
  const FFGLTexture inputs[2] = {{320, 200, 512, 256, 11}, {64, 32, 64, 32, 12}};
  instance->Process(7, inputs);
  instance.reset();
  library.reset();

  const std::vector<Call> calls = calls_.Read("Recorder");
  struct Expected {
    uint32_t code;
    uint64_t input;
    uint64_t instance;
    std::string detail;
  };
  const std::vector<Expected> expected = {
      {34, 0, 0, ""},
      {10, 5, 0, "capability=5"},
      {18, 0, 0, "viewport=0,0,1280,720"},
      {21, id, 0, ""},
      {23, 0, id, "viewport=0,0,640,360"},
      {38, 0, id, "bpm=96 phase=0.25"},
      {17, 0, id, "fbo=7 inputs=2 11:320x200/512x256 12:64x32/64x32"},
      {22, id, 0, ""},
      {19, 0, id, ""},
      {2, 0, 0, ""},
  };
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].code, expected[i].code);
    // Pointer inputs differ per run; the record they point at is in the detail.
    if (expected[i].detail.empty() || expected[i].code == 10) {
      EXPECT_EQ(calls[i].input, expected[i].input);
    }
    EXPECT_EQ(calls[i].instance, expected[i].instance);
    EXPECT_EQ(calls[i].detail, expected[i].detail);
  }
  EXPECT_NE(id, 0u);
}

TEST_F(PluginLibraryTest, APluginThatTakesTheTimeGetsItAsADouble) {
  std::unique_ptr<PluginLibrary> library = LoadPluginLibrary(TestPlugin("TimeProbe"));
  ASSERT_NE(library, nullptr);
  EXPECT_TRUE(library->TakesTime());
  std::unique_ptr<PluginInstance> instance = CreatePluginInstance(*library, Context());
  ASSERT_NE(instance, nullptr);
  // A day and a bit: exact in a double, not in a float.
  instance->SetTime(86400.0 + 1.0 / 3.0);
  const std::vector<Call> calls = calls_.Read("TimeProbe");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().code, 20u);
  EXPECT_EQ(calls.back().instance, instance->InstanceId());
  EXPECT_EQ(calls.back().detail, "time=86400.333333333328");
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.code == 10; }), 1);
}

TEST_F(PluginLibraryTest, ResultsAreDecodedFromTheLow32BitsPointersAndRecords) {
  std::unique_ptr<PluginLibrary> library = LoadPluginLibrary(TestPlugin("Recorder"));
  ASSERT_NE(library, nullptr);
  std::unique_ptr<PluginInstance> instance = CreatePluginInstance(*library, Context());
  ASSERT_NE(instance, nullptr);

  std::optional<FFGLInfo> info = library->GetInfo();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(FFGLInfoName(*info), "Recorder");
  EXPECT_EQ(FFGLInfoUniqueId(*info), "KREC");
  EXPECT_EQ(info->pluginType, FFGLEffect);
  EXPECT_EQ(info->apiMajorVersion, 2u);
  EXPECT_EQ(info->apiMinorVersion, 1u);

  // The plugin puts junk in the high half of every 32-bit answer.
  ASSERT_EQ(library->GetParameterCount(), 6u);
  struct Parameter {
    std::string name;
    uint32_t type;
    std::string displayName;
    std::string group;
    bool visible;
    float minimum, maximum;
  } parameters[] = {
      {"Amount", FFGLStandard, "Amount Shown", "Main", true, -1.0f, 2.0f},
      {"Label", FFGLText, "Label", "", true, 0.0f, 1.0f},
      {"Choice", FFGLOption, "Choice", "", true, 0.0f, 1.0f},
      {"Hidden", FFGLStandard, "Hidden", "", false, 0.0f, 1.0f},
      // Scribbles 5 and 7 into the range, then fails: the host keeps 0 and 1.
      {"Broken Range", FFGLStandard, "Broken Range", "", true, 0.0f, 1.0f},
      {"Media", FFGLFile, "Media", "", true, 0.0f, 1.0f},
  };
  for (uint32_t i = 0; i < 6; ++i) {
    const Parameter& p = parameters[i];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(library->GetParameterName(i), p.name);
    EXPECT_EQ(library->GetParameterType(i), p.type);
    EXPECT_EQ(instance->GetDisplayName(i), p.displayName);
    EXPECT_EQ(library->GetParameterGroup(i), p.group);
    EXPECT_EQ(instance->IsParameterVisible(i), p.visible);
    const FFGLRange range = library->GetParameterRange(i);
    EXPECT_EQ(range.minimum, p.minimum);
    EXPECT_EQ(range.maximum, p.maximum);
  }

  EXPECT_EQ(instance->GetDefaultNumber(0), 0.25f);
  EXPECT_EQ(instance->GetDefaultText(1), "hello");
  instance->SetNumberValue(0, 1.5f);
  instance->SetTextValue(1, "world");
  instance->SetTextValue(5, "/images/a.png");
  EXPECT_EQ(instance->GetNumberValue(0), 1.5f);
  EXPECT_EQ(instance->GetTextValue(1), "world");
  EXPECT_EQ(instance->GetTextValue(5), "/images/a.png");
  EXPECT_EQ(instance->GetDefaultNumber(0), 0.25f);

  ASSERT_EQ(instance->GetElementCount(2), 3u);
  const std::pair<std::string, float> elements[] = {{"First", 0.0f}, {"Second", 1.0f}, {"Third", 2.0f}};
  for (uint32_t e = 0; e < 3; ++e) {
    EXPECT_EQ(instance->GetElementName(2, e), elements[e].first);
    EXPECT_EQ(instance->GetElementValue(2, e), elements[e].second);
  }
  ASSERT_EQ(library->GetFileExtensionCount(5), 2u);
  EXPECT_EQ(library->GetFileExtension(5, 0), "png");
  EXPECT_EQ(library->GetFileExtension(5, 1), "JPG");

  // What the plugin was handed: zeroed 256-byte buffers of capacity 255, ranges preset to 0 and 1,
  // the float's bits and the text's pointer.
  int requests = 0, ranges = 0;
  for (const Call& c : calls_.Read("Recorder")) {
    if (c.code == 50 || c.code == 51) {
      ++requests;
      EXPECT_NE(c.detail.find("capacity=255 zeroed"), std::string::npos) << c.detail;
    }
    if (c.code == 41) {
      ++ranges;
      EXPECT_NE(c.detail.find("min=0 max=1"), std::string::npos) << c.detail;
    }
  }
  EXPECT_EQ(requests, 12);
  EXPECT_EQ(ranges, 6);
  std::vector<std::string> sets;
  for (const Call& c : calls_.Read("Recorder"))
    if (c.code == 8) sets.push_back(c.detail);
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[0], "index=0 bits=1069547520");  // 1.5f
  EXPECT_TRUE(sets[1].starts_with("index=1 ") && sets[1].ends_with(" text=world")) << sets[1];
  EXPECT_TRUE(sets[2].starts_with("index=5 ") && sets[2].ends_with(" text=/images/a.png")) << sets[2];
}

TEST_F(PluginLibraryTest, FailedAnswersCountAsZeroEmptyOrAbsent) {
  std::unique_ptr<PluginLibrary> library = LoadPluginLibrary(TestPlugin("FailingResults"));
  ASSERT_NE(library, nullptr);
  std::unique_ptr<PluginInstance> instance = CreatePluginInstance(*library, Context());
  ASSERT_NE(instance, nullptr);

  EXPECT_FALSE(library->GetInfo().has_value());
  EXPECT_EQ(library->GetParameterCount(), 0u);
  // The plugin does have parameters; each query on them fails.
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(library->GetParameterName(i), "");
    EXPECT_EQ(library->GetParameterGroup(i), "");
    EXPECT_EQ(instance->GetDisplayName(i), "");
    EXPECT_FALSE(instance->IsParameterVisible(i));
    EXPECT_EQ(instance->GetNumberValue(i), 0.0f);
    EXPECT_EQ(instance->GetDefaultNumber(i), 0.0f);
    EXPECT_EQ(instance->GetTextValue(i), "");
    EXPECT_EQ(instance->GetDefaultText(i), "");
    EXPECT_EQ(instance->GetElementCount(i), 0u);
    EXPECT_EQ(instance->GetElementName(i, 0), "");
    EXPECT_EQ(instance->GetElementValue(i, 0), 0.0f);
    EXPECT_EQ(library->GetFileExtensionCount(i), 0u);
    EXPECT_EQ(library->GetFileExtension(i, 0), "");
    const FFGLRange range = library->GetParameterRange(i);
    EXPECT_EQ(range.minimum, 0.0f);
    EXPECT_EQ(range.maximum, 1.0f);
  }
}

TEST_F(PluginLibraryTest, NullPointerAnswersReadAsNoInformationOrEmptyText) {
  std::unique_ptr<PluginLibrary> library = LoadPluginLibrary(TestPlugin("NullResults"));
  ASSERT_NE(library, nullptr);
  std::unique_ptr<PluginInstance> instance = CreatePluginInstance(*library, Context());
  ASSERT_NE(instance, nullptr);

  EXPECT_FALSE(library->GetInfo().has_value());
  ASSERT_EQ(library->GetParameterCount(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(library->GetParameterName(i), "");
    EXPECT_EQ(instance->GetDisplayName(i), "");
  }
  EXPECT_EQ(instance->GetDefaultText(1), "");
  EXPECT_EQ(instance->GetTextValue(1), "");
  EXPECT_EQ(instance->GetTextValue(2), "");
  EXPECT_EQ(instance->GetElementName(3, 0), "");
  EXPECT_EQ(library->GetFileExtension(2, 0), "");
  // Numbers are unaffected.
  EXPECT_EQ(instance->GetDefaultNumber(0), 0.5f);
  EXPECT_EQ(instance->GetElementValue(3, 0), 1.0f);
}

// Settings keys come from the plugin's identity: the 4 ID bytes as they are, "::", the parameter name.
TEST_F(PluginLibraryTest, ParameterKeysJoinTheFourIdBytesAndTheName) {
  FFGLInfo shortId{};
  std::memcpy(shortId.uniqueId, "AB", 2);
  EXPECT_EQ(ParameterKey(shortId, "Size"), std::string("AB\0\0::Size", 10));
  EXPECT_EQ(ParameterKey(std::nullopt, "Size"), "::Size");

  std::unique_ptr<PluginLibrary> recorder = LoadPluginLibrary(TestPlugin("Recorder"));
  ASSERT_NE(recorder, nullptr);
  EXPECT_EQ(ParameterKey(*recorder, 0), "KREC::Amount");
  EXPECT_EQ(ParameterKey(*recorder, 4), "KREC::Broken Range");
  // Neither information nor names: only the separator is left.
  std::unique_ptr<PluginLibrary> nulls = LoadPluginLibrary(TestPlugin("NullResults"));
  ASSERT_NE(nulls, nullptr);
  EXPECT_EQ(ParameterKey(*nulls, 0), "::");
}

TEST_F(PluginLibraryTest, NoInstanceWhenInstantiationGivesZero) {
  std::unique_ptr<PluginLibrary> library = LoadPluginLibrary(TestPlugin("NoInstance"));
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(CreatePluginInstance(*library, Context()), nullptr);
  EXPECT_TRUE(Errors().empty());
  library.reset();
  // No announcement for an instance that never was, and the library still deinitialises.
  EXPECT_EQ(calls_.Codes("NoInstance"), (std::vector<uint32_t>{34, 10, 18, 2}));
}

// Re-selecting the running plugin maps no second module, and neither a failed re-selection nor the old
// library's destruction deinitialises the library under the instance that still runs.
TEST_F(PluginLibraryTest, SecondSelectionOfTheSameFileKeepsTheModuleInitialised) {
  const std::string path = TestPlugin("Recorder");
  std::unique_ptr<PluginLibrary> running = LoadPluginLibrary(path);
  ASSERT_NE(running, nullptr);
  std::unique_ptr<PluginInstance> instance = CreatePluginInstance(*running, Context());
  ASSERT_NE(instance, nullptr);

  {
    std::unique_ptr<PluginLibrary> again = LoadPluginLibrary(path);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Module().handle, running->Module().handle);
    EXPECT_EQ(PluginModuleRecordCount(running->Module()), 2);
    // The new selection gives no instance: the caller drops the new library.
    setenv("KAVRIN_RECORDER_NO_INSTANCE", "1", 1);
    EXPECT_EQ(CreatePluginInstance(*again, Context()), nullptr);
    unsetenv("KAVRIN_RECORDER_NO_INSTANCE");
  }
  setenv("KAVRIN_RECORDER_FAIL_INIT", "1", 1);
  EXPECT_EQ(LoadPluginLibrary(path), nullptr);
  unsetenv("KAVRIN_RECORDER_FAIL_INIT");
  // The capability is asked of every library that initialised, never of one that failed to.
  EXPECT_EQ(calls_.Codes("Recorder"), (std::vector<uint32_t>{34, 10, 18, 21, 34, 10, 18, 34}));

  // A successful switch to the same file: new library and instance, then the old ones go.
  std::unique_ptr<PluginLibrary> next = LoadPluginLibrary(path);
  ASSERT_NE(next, nullptr);
  std::unique_ptr<PluginInstance> nextInstance = CreatePluginInstance(*next, Context());
  ASSERT_NE(nextInstance, nullptr);
  instance.reset();
  running.reset();
  const std::vector<uint32_t> codes = calls_.Codes("Recorder");
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 2u), 0);
  EXPECT_EQ(nextInstance->Library().GetParameterCount(), 6u);

  calls_.Clear();
  nextInstance.reset();
  next.reset();
  EXPECT_EQ(calls_.Codes("Recorder"), (std::vector<uint32_t>{22, 19, 2}));
}

TEST_F(PluginLibraryTest, PluginTextGoesToTheLogAsPluginRecords) {
  std::unique_ptr<PluginLibrary> library = LoadPluginLibrary(TestPlugin("LogsToHost"));
  ASSERT_NE(library, nullptr);
  EXPECT_TRUE(library->HasLogCallback());
  std::unique_ptr<PluginInstance> instance = CreatePluginInstance(*library, Context());
  ASSERT_NE(instance, nullptr);
  instance->Process(0, {});
  // Unchanged text, tagged "INFO: " in the default colour; the null text left no line.
  const std::vector<std::string> expected = {"LogsToHost initialised.", "LogsToHost instance from a thread of its own.",
                                             "LogsToHost frame."};
  EXPECT_EQ(log_.AllMessages(), expected);
  for (const vorn::LoggedLine& line : log_.Entries()) {
    EXPECT_EQ(line.colour, 4);
    EXPECT_NE(line.prefix.find(" INFO: "), std::string::npos);
  }

  // With every level off the callback must not post (posting at a disabled level is fatal).
  log_.Clear();
  vorn::Logger::Get().SetDisabled(vorn::LogPlugin);
  PluginLogCallback("dropped");
  vorn::Logger::Get().SetEnabled(vorn::LogWarning);
  PluginLogCallback("kept");
  PluginLogCallback(nullptr);
  vorn::Logger::Get().SetEnabled(vorn::LogPlugin);
  EXPECT_EQ(log_.AllMessages(), std::vector<std::string>{"kept"});
}

using PluginLibraryDeathTest = PluginLibraryTest;

TEST_F(PluginLibraryDeathTest, InstanceCallsWithoutTheContextCurrentStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The dying child cannot clean up a call log.
  unsetenv("KAVRIN_PLUGIN_CALL_LOG");
  std::unique_ptr<PluginLibrary> library = LoadPluginLibrary(TestPlugin("Recorder"));
  ASSERT_NE(library, nullptr);
  ASSERT_TRUE(Context().ReleaseCurrent());
  EXPECT_DEATH(CreatePluginInstance(*library, Context()), "without the OpenGL context current");
  ASSERT_TRUE(Context().MakeCurrent());
  std::unique_ptr<PluginInstance> instance = CreatePluginInstance(*library, Context());
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(Context().ReleaseCurrent());
  EXPECT_DEATH(instance->Process(0, {}), "without its OpenGL context current");
  ASSERT_TRUE(Context().MakeCurrent());
}

}  // namespace
}  // namespace kavrin
