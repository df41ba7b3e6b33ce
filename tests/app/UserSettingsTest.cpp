// The settings file byte for byte, how lines are read back, what is refused, and when changes are written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/UserSettings.h"
#include "tests/support/LogCapture.h"

namespace kavrin {
namespace {

// Each test gets its own temporary folder and a settings path two folders below it, so the class
// under test has to create those folders on its first write. log_ collects the warnings that the
// tests count and compare.
class UserSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and different tests out of each other's
    // folder. remove_all then drops whatever an earlier, interrupted run left there.
    folder_ =
        std::filesystem::temp_directory_path() / ("kavrin-settings-" + std::to_string(getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    // DefaultFileLivesInTheLocalDataFolder expects DefaultFilePath to return exactly this string
    // once XDG_DATA_HOME is the test folder.
    path_ = (folder_ / "vavaro/Kavrin/UserSettings.txt").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Binary mode keeps the CR LF line ends that the load tests feed in. The parent folders are
  // created here because SetUp removed them.
  void WriteFile(const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    std::ofstream(path_, std::ios::binary) << text;
  }
  // Reads the file back unchanged, line ends and NUL bytes included, so it can be compared byte
  // for byte.
  std::string ReadFile() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool FileExists() const { return std::filesystem::exists(path_); }

  std::filesystem::path folder_;
  std::string path_;
  vorn::LogCapture log_;
};

// Values follow the fixed lines, sorted by key byte for byte, and open states follow them, sorted
// by label. 'S' sorts before 's', and the key with a byte above 0x7F sorts last, so bytes compare
// as unsigned. callTimeout=10 is written although nothing here sets it.
TEST_F(UserSettingsTest, SavesTheFixedLinesThenValuesAndStatesInByteOrder) {
  UserSettings settings(path_);
  ASSERT_TRUE(settings.SetLoadedPlugin("/plugins/libKavrinGradient.so"));
  ASSERT_TRUE(settings.SetInput1("/images/one.png"));
  ASSERT_TRUE(settings.SetInput2("/images/two.png"));
  ASSERT_TRUE(settings.SetNumberValue("KGRD::speed", 0.5f));
  ASSERT_TRUE(settings.SetTextValue("KGRD::Caption", " spaced "));
  // "KGRD::speed" and "KGRD::Speed" differ only in case and stay two separate entries.
  ASSERT_TRUE(settings.SetNumberValue("KGRD::Speed", -2.0f));
  // The length argument keeps the two NUL bytes inside the key; a plain literal would end the
  // string at the first one.
  ASSERT_TRUE(settings.SetNumberValue(std::string("AB\0\0::Size", 10), 0.0625f));
  ASSERT_TRUE(
      settings.SetNumberValue("KGRD::\xC3\x9C"
                              "ber",
                              1.0f));
  // "Plugin Info" is closed on first sight, so it is stored. "Inputs" is closed and then opened
  // again; it was stored once it closed, so it is still written, as true.
  settings.SetOpenState("Plugin Info", false);
  settings.SetOpenState("Inputs", false);
  settings.SetOpenState("Inputs", true);
  ASSERT_TRUE(settings.Flush());
  // Numbers are written with three decimals: 0.0625 comes out as 0.062 and -2 as -2.000. Text
  // values keep their surrounding blanks when written.
  static const char kExpected[] =
      "loadedPlugin=/plugins/libKavrinGradient.so\n"
      "input1=/images/one.png\n"
      "input2=/images/two.png\n"
      "callTimeout=10\n"
      "AB\0\0::Size(F)=0.062\n"
      "KGRD::Caption(T)= spaced \n"
      "KGRD::Speed(F)=-2.000\n"
      "KGRD::speed(F)=0.500\n"
      "KGRD::\xC3\x9C"
      "ber(F)=1.000\n"
      "Inputs(OS)=true\n"
      "Plugin Info(OS)=false\n";
  // sizeof minus the terminating NUL keeps the inner NUL bytes in the expected string.
  const std::string expected(kExpected, sizeof(kExpected) - 1);
  EXPECT_EQ(ReadFile(), expected);
  // Serialise yields the same bytes that Flush wrote to the file.
  EXPECT_EQ(settings.Serialise(), expected);
}

TEST_F(UserSettingsTest, LoadReadsEveryKindOfLine) {
  // CR LF, blanks around keys and values, a key cut at the first "=" (so it matches no rule), a later line replacing an
  // earlier one, numbers as far as they go, and lines that are not settings.
  WriteFile(
      "loadedPlugin = /plugins/a.so \r\n"
      "input1=/images/first.png\t\r\n"
      "input2=/images/second.png\r\n"
      "KREC::Label(T)=  two words  \r\n"
      "KREC::Amount(F)=0.123\r\n"
      "KREC::Word(F)=slow\r\n"
      "KREC::Partial(F)=  -1.5e1xyz\r\n"
      "KREC::a=b(F)=0.25\r\n"
      "KREC::Twice(F)=1\r\n"
      "KREC::Twice(T)=now text\r\n"
      "no equals sign here\r\n"
      "unknown=1\r\n"
      "\r\n");
  // Blanks, tabs and the CR are trimmed from both sides of every key and value. So "loadedPlugin "
  // matches its rule and the label loses its padding. A value that starts with no number reads as
  // 0, while one that starts with a number keeps that prefix, so -1.5e1 gives -15. The "a=b" line
  // leaves the key "KREC::a" with no kind suffix, so it is dropped. The second Twice line replaces
  // the number with text.
  UserSettings settings(path_);
  ASSERT_TRUE(settings.Load());
  EXPECT_EQ(settings.LoadedPlugin(), "/plugins/a.so");
  EXPECT_EQ(settings.Input1(), "/images/first.png");
  EXPECT_EQ(settings.Input2(), "/images/second.png");
  const std::map<std::string, ParameterValue> expected = {
      {"KREC::Label", std::string("two words")},
      {"KREC::Amount", 0.123f},
      {"KREC::Word", 0.0f},
      {"KREC::Partial", -15.0f},
      {"KREC::Twice", std::string("now text")},
  };
  EXPECT_EQ(settings.ParameterValues(), expected);
  // The file has no (OS) line, so no open state is read.
  EXPECT_TRUE(settings.OpenStates().empty());
}

// Only digits start a number: the words from_chars would take for NaN and infinity give 0, as does a number no
// float can hold, so a plugin never gets a value that is not finite from the file.
TEST_F(UserSettingsTest, StoredNumbersThatAreNoFiniteFloatReadAsZero) {
  // 3.4e38 still fits a float, but 1e39 does not and reads as 0. A leading '+' or '.' is accepted,
  // "12inf" keeps its digits, and a sign or point with no digit after it gives 0.
  const struct {
    const char* text;
    float value;
  } cases[] = {{"nan", 0.0f},       {"NaN", 0.0f},        {"-nan", 0.0f},     {"nan(123)", 0.0f},
               {"inf", 0.0f},       {"-inf", 0.0f},       {"+inf", 0.0f},     {"infinity", 0.0f},
               {"INFINITY", 0.0f},  {"1e39", 0.0f},       {"-1e39", 0.0f},    {"1e400", 0.0f},
               {"3.4e38", 3.4e38f}, {"-0.250", -0.25f},   {"+2.000", 2.0f},   {".5", 0.5f},
               {"-.5", -0.5f},      {" 7.000 ", 7.0f},    {"12inf", 12.0f},   {"-", 0.0f},
               {".", 0.0f},         {"+-1", 0.0f},        {"0x10", 0.0f}};
  for (const auto& c : cases) {
    // Each case rewrites the file and loads it into a fresh object, so no value carries over from
    // the case before.
    WriteFile(std::string("KREC::Amount(F)=") + c.text + "\n");
    UserSettings settings(path_);
    ASSERT_TRUE(settings.Load());
    const ParameterValue* value = settings.FindParameterValue("KREC::Amount");
    ASSERT_NE(value, nullptr) << c.text;
    ASSERT_TRUE(std::holds_alternative<float>(*value)) << c.text;
    EXPECT_EQ(std::get<float>(*value), c.value) << "'" << c.text << "'";
  }
}

TEST_F(UserSettingsTest, CrLfAndLfFilesLoadTheSame) {
  const std::string lines[] = {"loadedPlugin=/p.so", "input1=/1.png", "KREC::A(F)=0.5", "KREC::B(T)=b",
                               "Inputs(OS)=false"};
  std::string lf, crlf;
  for (const std::string& line : lines) {
    lf += line + "\n";
    crlf += line + "\r\n";
  }
  WriteFile(lf);
  UserSettings fromLf(path_);
  ASSERT_TRUE(fromLf.Load());
  WriteFile(crlf);
  UserSettings fromCrLf(path_);
  ASSERT_TRUE(fromCrLf.Load());
  // Equal serialisations show that the CR ended up in no key or value.
  EXPECT_EQ(fromCrLf.Serialise(), fromLf.Serialise());
  EXPECT_EQ(fromCrLf.LoadedPlugin(), "/p.so");
  EXPECT_FALSE(fromCrLf.OpenState("Inputs"));
}

// After trimming, only true and yes in all lower, capitalised or all upper case, plus 1, open a
// section. Mixed case, "on" and an empty value all read as closed.
TEST_F(UserSettingsTest, OnlyTheSevenTrueSpellingsOpenASection) {
  const struct {
    const char* value;
    bool open;
  } cases[] = {{"true", true}, {"True", true}, {"TRUE", true},   {"yes", true},    {"Yes", true},
               {"YES", true},  {"1", true},    {" true ", true}, {"false", false}, {"0", false},
               {"off", false}, {"on", false},  {"tRue", false},  {"yES", false},   {"", false}};
  for (const auto& c : cases) {
    WriteFile(std::string("Inputs(OS)=") + c.value + "\n");
    UserSettings settings(path_);
    ASSERT_TRUE(settings.Load());
    EXPECT_EQ(settings.OpenState("Inputs"), c.open) << "'" << c.value << "'";
  }
}

// 0.12345 is written as 0.123 and reads back as 0.123f, the same float the literal gives. The
// label's padding is written but trimmed on load, so it comes back as "padded".
TEST_F(UserSettingsTest, NumbersKeepThreeDecimalsAcrossARun) {
  UserSettings first(path_);
  ASSERT_TRUE(first.SetNumberValue("KREC::Amount", 0.12345f));
  ASSERT_TRUE(first.SetTextValue("KREC::Label", "  padded  "));
  ASSERT_TRUE(first.SetNumberValue("KREC::a=b", 0.25f));
  ASSERT_TRUE(first.Flush());
  UserSettings second(path_);
  ASSERT_TRUE(second.Load());
  const ParameterValue* amount = second.FindParameterValue("KREC::Amount");
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(*amount, ParameterValue(0.123f));
  const ParameterValue* label = second.FindParameterValue("KREC::Label");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(*label, ParameterValue(std::string("padded")));
  // A name with "=" is written but cannot be read back.
  EXPECT_EQ(second.FindParameterValue("KREC::a=b"), nullptr);
  // Two values are left: the amount and the label.
  EXPECT_EQ(second.ParameterValues().size(), 2u);
  // A value of the other kind replaces the stored one.
  ASSERT_TRUE(second.SetTextValue("KREC::Amount", "text now"));
  EXPECT_EQ(*second.FindParameterValue("KREC::Amount"), ParameterValue(std::string("text now")));
}

// Before Load, the inputs already hold defaults under a Resources folder. A failed Load returns
// false and leaves them as they are, and the plugin stays empty. A label never stored reads as
// open.
TEST_F(UserSettingsTest, MissingFileKeepsTheDefaults) {
  UserSettings settings(path_);
  const std::string input1 = settings.Input1();
  EXPECT_TRUE(input1.ends_with("/Resources/Input1.png")) << input1;
  EXPECT_TRUE(settings.Input2().ends_with("/Resources/Input2.png"));
  EXPECT_FALSE(settings.Load());
  EXPECT_EQ(settings.LoadedPlugin(), "");
  EXPECT_EQ(settings.Input1(), input1);
  EXPECT_TRUE(settings.OpenState("Never Seen"));
}

// A refused setter returns false and leaves the values in memory, the file and the pending flag
// unchanged. Each refusal logs one warning, SetOpenState's included, seven in all.
TEST_F(UserSettingsTest, LineBreaksAreRefusedAndThePreviousValueKept) {
  UserSettings settings(path_);
  ASSERT_TRUE(settings.SetLoadedPlugin("/plugins/good.so"));
  ASSERT_TRUE(settings.SetTextValue("KREC::Label", "fine"));
  ASSERT_TRUE(settings.Flush());
  const std::string saved = ReadFile();
  // Cleared after the first save, so only the refusals' warnings are counted.
  log_.Clear();

  EXPECT_FALSE(settings.SetLoadedPlugin("/plugins/a.so\ninput1=/evil.png"));
  EXPECT_FALSE(settings.SetInput1("/images/a.png\r"));
  EXPECT_FALSE(settings.SetInput2("\n"));
  EXPECT_FALSE(settings.SetTextValue("KREC::Label", "two\nlines"));
  EXPECT_FALSE(settings.SetTextValue("KREC::Bad\rName", "value"));
  EXPECT_FALSE(settings.SetNumberValue("KREC::Bad\nName", 1.0f));
  // SetOpenState returns nothing, so only the warning count and the empty OpenStates show that it
  // was refused.
  settings.SetOpenState("Bad\nLabel", false);
  EXPECT_FALSE(settings.HasPendingSave());

  EXPECT_EQ(settings.LoadedPlugin(), "/plugins/good.so");
  EXPECT_EQ(*settings.FindParameterValue("KREC::Label"), ParameterValue(std::string("fine")));
  EXPECT_EQ(settings.ParameterValues().size(), 1u);
  EXPECT_TRUE(settings.OpenStates().empty());
  EXPECT_EQ(ReadFile(), saved);
  ASSERT_EQ(log_.Messages(vorn::LogWarning).size(), 7u);
  EXPECT_EQ(log_.Messages(vorn::LogWarning)[0], "User setting loadedPlugin not stored, it contains a line break.");
}

// An open state is saved only when it differs from the one held. The default is open, so opening
// an unseen label changes nothing. Setting false twice marks a save only the first time, even
// though the file is deleted in between. A Flush with nothing pending returns true and creates no
// file.
TEST_F(UserSettingsTest, OpenStatesWriteOnlyWhenTheyChange) {
  UserSettings settings(path_);
  settings.SetOpenState("Parameters", true);  // first seen and open: nothing to remember
  EXPECT_FALSE(settings.HasPendingSave());
  EXPECT_TRUE(settings.Flush());
  EXPECT_FALSE(FileExists());
  EXPECT_TRUE(settings.OpenState("Parameters"));
  settings.SetOpenState("Parameters", false);
  EXPECT_TRUE(settings.HasPendingSave());
  ASSERT_TRUE(settings.Flush());
  EXPECT_NE(ReadFile().find("Parameters(OS)=false\n"), std::string::npos);
  std::filesystem::remove(path_);
  settings.SetOpenState("Parameters", false);
  EXPECT_FALSE(settings.HasPendingSave());
  settings.SetOpenState("Fresh", false);  // first seen and closed: written
  EXPECT_TRUE(settings.HasPendingSave());
  ASSERT_TRUE(settings.Flush());
  EXPECT_TRUE(FileExists());
  EXPECT_FALSE(settings.OpenState("Fresh"));
}

// The failed Flush keeps the value in memory, keeps the save pending and names the file's path in
// its warning.
TEST_F(UserSettingsTest, AFailedWriteWarnsAndKeepsTheValues) {
  // A file where the folder should be: the folder cannot be created.
  std::filesystem::create_directories(folder_);
  // A file with the first folder's name stops the folders on the path from being created.
  std::ofstream(folder_ / "vavaro") << "in the way";
  UserSettings settings(path_);
  EXPECT_TRUE(settings.SetNumberValue("KREC::Amount", 0.5f));
  EXPECT_FALSE(settings.Flush());
  EXPECT_EQ(*settings.FindParameterValue("KREC::Amount"), ParameterValue(0.5f));
  const std::vector<std::string> warnings = log_.Messages(vorn::LogWarning);
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.back(), "Writing contents to file '" + path_ + "' failed, no output stream could be created.");
  // Still pending: once the way is clear, the next attempt writes the value.
  EXPECT_TRUE(settings.HasPendingSave());
  std::filesystem::remove(folder_ / "vavaro");
  ASSERT_TRUE(settings.Flush());
  EXPECT_FALSE(settings.HasPendingSave());
  EXPECT_NE(ReadFile().find("KREC::Amount(F)=0.500\n"), std::string::npos);
}

// Counts the writes by the file's inode: every write replaces the file with a new one.
class WriteCounter {
 public:
  // Poll must run after every write, since two writes between polls count as one. A missing file
  // counts nothing, and because inode_ starts at 0, the first file seen counts as a write.
  explicit WriteCounter(std::string path) : path_(std::move(path)) {}
  void Poll() {
    struct stat info {};
    if (stat(path_.c_str(), &info) != 0 || info.st_ino == inode_) return;
    inode_ = info.st_ino;
    ++writes_;
  }
  int Writes() const { return writes_; }

 private:
  std::string path_;
  ino_t inode_ = 0;
  int writes_ = 0;
};

// The clock is injected, so time moves only when the test adds frameNs, and with frameNs 0 only
// the first SaveIfDue writes. With a 250 ms interval and frames 16 ms apart, writes land at frames
// 1, 17, 33, 49, 65, 81 and 97, each 256 ms after the one before: seven writes.
TEST_F(UserSettingsTest, ChangesAreCoalescedAndTheLastValueIsFlushed) {
  // A slider dragged for 100 frames of about 16 ms: at most one write per 250 ms, the first at once.
  const struct {
    const char* name;
    int64_t frameNs;
    int minWrites, maxWrites;
  } cases[] = {{"a tight loop", 0, 1, 1}, {"60 frames a second", 16'000'000, 6, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder_);
    int64_t now = 1'000'000'000;
    UserSettings settings(path_, [&now] { return now; });
    WriteCounter counter(path_);
    for (int i = 1; i <= 100; ++i) {
      ASSERT_TRUE(settings.SetNumberValue("KREC::Amount", static_cast<float>(i) / 100.0f));
      ASSERT_TRUE(settings.SaveIfDue());
      counter.Poll();
      now += c.frameNs;
    }
    EXPECT_GE(counter.Writes(), c.minWrites);
    EXPECT_LE(counter.Writes(), c.maxWrites);
    // The value changed after the last periodic write, so a save is still pending, and Flush
    // writes 100/100, shown as 1.000.
    EXPECT_TRUE(settings.HasPendingSave());
    ASSERT_TRUE(settings.Flush());
    counter.Poll();
    EXPECT_FALSE(settings.HasPendingSave());
    EXPECT_NE(ReadFile().find("KREC::Amount(F)=1.000\n"), std::string::npos) << ReadFile();
    // Nothing pending: neither call writes.
    now += 10 * UserSettings::kSaveIntervalNs;
    EXPECT_TRUE(settings.SaveIfDue());
    EXPECT_TRUE(settings.Flush());
    const int written = counter.Writes();
    counter.Poll();
    EXPECT_EQ(counter.Writes(), written);
  }
}

// Save writes at once and makes time 0 the last write. One nanosecond short of the interval,
// SaveIfDue only returns true; at exactly the interval it writes.
TEST_F(UserSettingsTest, SaveIfDueWaitsForTheIntervalSinceTheLastWrite) {
  int64_t now = 0;
  UserSettings settings(path_, [&now] { return now; });
  WriteCounter counter(path_);
  // An immediate save (a plugin selection) also counts as the last write.
  ASSERT_TRUE(settings.SetLoadedPlugin("/plugins/a.so"));
  ASSERT_TRUE(settings.Save());
  counter.Poll();
  ASSERT_EQ(counter.Writes(), 1);
  settings.SetOpenState("Inputs", false);
  now = UserSettings::kSaveIntervalNs - 1;
  ASSERT_TRUE(settings.SaveIfDue());
  counter.Poll();
  EXPECT_EQ(counter.Writes(), 1);
  EXPECT_TRUE(settings.HasPendingSave());
  now = UserSettings::kSaveIntervalNs;
  ASSERT_TRUE(settings.SaveIfDue());
  counter.Poll();
  EXPECT_EQ(counter.Writes(), 2);
  EXPECT_FALSE(settings.HasPendingSave());
  EXPECT_NE(ReadFile().find("Inputs(OS)=false\n"), std::string::npos);
}

// The first SaveIfDue, at time 0, tries, fails and returns false. Half an interval later it
// returns true without trying, which the unchanged warning count shows. A full interval after the
// failure it tries again and writes.
TEST_F(UserSettingsTest, AFailedPeriodicWriteStaysPendingAndRetriesAfterTheInterval) {
  std::filesystem::create_directories(folder_);
  std::ofstream(folder_ / "vavaro") << "in the way";
  int64_t now = 0;
  UserSettings settings(path_, [&now] { return now; });
  ASSERT_TRUE(settings.SetNumberValue("KREC::Amount", 0.25f));
  EXPECT_FALSE(settings.SaveIfDue());
  EXPECT_TRUE(settings.HasPendingSave());
  const size_t warnings = log_.Messages(vorn::LogWarning).size();
  // Not every frame: the failed attempt counts as the last write.
  now += UserSettings::kSaveIntervalNs / 2;
  EXPECT_TRUE(settings.SaveIfDue());
  EXPECT_EQ(log_.Messages(vorn::LogWarning).size(), warnings);
  std::filesystem::remove(folder_ / "vavaro");
  now += UserSettings::kSaveIntervalNs / 2;
  ASSERT_TRUE(settings.SaveIfDue());
  EXPECT_FALSE(settings.HasPendingSave());
  EXPECT_NE(ReadFile().find("KREC::Amount(F)=0.250\n"), std::string::npos);
}

// XDG_DATA_HOME points at the test folder only for the DefaultFilePath call. It is then restored,
// or removed if it was unset, so later tests see it as before.
TEST_F(UserSettingsTest, DefaultFileLivesInTheLocalDataFolder) {
  const char* previous = std::getenv("XDG_DATA_HOME");
  const std::string saved = previous ? previous : "";
  setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  const std::string path = UserSettings::DefaultFilePath("vavaro", "Kavrin");
  if (previous)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  // The expected path is the data folder, then the two names as folders, then UserSettings.txt.
  EXPECT_EQ(path, path_);
}

}  // namespace
}  // namespace kavrin
