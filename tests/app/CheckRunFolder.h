// A private folder for a test that runs the real binary headless: home and data folders inside it, the run
// with no display, and the report read back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/CheckRunJson.h"
#include "tests/support/ChildProcess.h"

namespace kavrin::test {

class CheckRunFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavrin_check_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  // A failed test leaves its folder to look at.
  void TearDown() override {
    std::error_code ignored;
    if (!HasFailure()) std::filesystem::remove_all(folder_, ignored);
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Runs kavrin in the folder with no display; `extra` adds to or replaces its environment. The exit code, or
  // -1 (after a failure) when it did not end; its output in output_ and errors_.
  int RunHeadless(const std::vector<std::string>& arguments, const vorn::EnvironmentChanges& extra = {}) {
    vorn::EnvironmentChanges environment = {{"DISPLAY", std::nullopt},
                                            {"WAYLAND_DISPLAY", std::nullopt},
                                            {"HOME", folder_},
                                            {"XDG_DATA_HOME", Path("data")}};
    for (const auto& [name, value] : extra) environment[name] = value;
    vorn::ChildProcess program(KAVRIN_BINARY, arguments, environment, folder_);
    EXPECT_TRUE(program.Started());
    const std::optional<int> code = program.WaitForExit(std::chrono::seconds(120));
    output_ = program.Output();
    errors_ = program.Errors();
    EXPECT_TRUE(code.has_value()) << "kavrin did not finish";
    return code.value_or(-1);
  }

  Json Report(const std::string& name = "report.json") const {
    std::ifstream in(Path(name));
    std::stringstream text;
    text << in.rdbuf();
    return Json::Parse(text.str());
  }

  std::string folder_;
  std::string output_;
  std::string errors_;
};

}  // namespace kavrin::test
