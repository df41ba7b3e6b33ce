// Records the log lines posted while it lives, so tests can check the exact texts.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Log.h"

namespace vorn {

class LogCapture : public TextWriter {
 public:
  // Turns on every level and listens until destroyed.
  LogCapture();
  ~LogCapture() override;
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void SetColour(int) override {}
  void Write(std::string_view text) override;
  void WriteLine(std::string_view text) override;

  // Messages without their prefix, in order.
  std::vector<std::string> Messages() const;
  // Full lines including the "WARN: " style tag and indentation.
  std::vector<std::string> Lines() const;
  bool Contains(std::string_view message) const;
  // Lines whose tag is ERRR.
  std::vector<std::string> Errors() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::string pending_;
  std::vector<std::string> lines_;
  std::vector<std::string> messages_;
};

}  // namespace vorn
