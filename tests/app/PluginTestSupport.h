// Shared by the plugin host tests: a context fixture with the log captured, and the call log
// the test plugins write (one line per plugMain call: name, code, input, instance, details).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "tests/support/LogCapture.h"
#include "vkgl/OpenGLContext.h"

namespace kavrin::test {

inline std::string TestPlugin(const std::string& name) {
  return std::string(KAVRIN_TEST_PLUGIN_DIR) + "/lib" + name + ".so";
}
inline std::string ExamplePlugin(const std::string& name) {
  return std::string(KAVRIN_EXAMPLE_PLUGIN_DIR) + "/lib" + name + ".so";
}

struct Call {
  std::string plugin;
  uint32_t code = 0;
  uint64_t input = 0;
  uint64_t instance = 0;
  std::string detail;
};

// The test plugins append to the file named by KAVRIN_PLUGIN_CALL_LOG.
class CallLog {
 public:
  CallLog() : path_("/tmp/kavrin-calls-" + std::to_string(getpid()) + ".txt") {
    setenv("KAVRIN_PLUGIN_CALL_LOG", path_.c_str(), 1);
    Clear();
  }
  ~CallLog() {
    unsetenv("KAVRIN_PLUGIN_CALL_LOG");
    std::remove(path_.c_str());
  }
  // The plugins create the file again on their next call.
  void Clear() { std::remove(path_.c_str()); }
  std::vector<Call> Read(const std::string& plugin = {}) const {
    std::vector<Call> calls;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      Call c;
      fields >> c.plugin >> c.code >> c.input >> c.instance;
      std::getline(fields >> std::ws, c.detail);
      if (plugin.empty() || c.plugin == plugin) calls.push_back(c);
    }
    return calls;
  }
  std::vector<uint32_t> Codes(const std::string& plugin = {}) const {
    std::vector<uint32_t> codes;
    for (const Call& c : Read(plugin)) codes.push_back(c.code);
    return codes;
  }

 private:
  std::string path_;
};

// A context current on the test's thread, all log levels on and the log captured.
class PluginHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { context_ = vorn::CreateOpenGLContext().release(); }
  static void TearDownTestSuite() {
    delete context_;
    context_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(context_, nullptr);
    ASSERT_TRUE(context_->MakeCurrent());
    vorn::Logger::Get().SetEnabled(vorn::LogPlugin);
  }
  void TearDown() override { context_->ReleaseCurrent(); }
  vorn::OpenGLContext& Context() { return *context_; }

  static inline vorn::OpenGLContext* context_ = nullptr;
  vorn::LogCapture log_;
  CallLog calls_;
};

}  // namespace kavrin::test
