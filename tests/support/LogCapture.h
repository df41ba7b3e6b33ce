// Records the log lines posted while it lives, so tests can check exact texts together with their levels.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Log.h"

namespace vorn {

// One posted line, split up. `level` is read back from the tag: LogInfo, LogWarning or LogError
// (lines of other levels carry the info tag and read back as LogInfo).
struct LoggedLine {
  uint32_t level = 0;
  int colour = -1;     // the colour the tag was written in
  unsigned depth = 0;  // nesting, from the indentation
  std::string prefix;  // time, thread, tag and indentation
  std::string message;
};

class LogCapture : public TextWriter {
 public:
  // Turns on every level and listens until destroyed.
  LogCapture();
  ~LogCapture() override;
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void SetColour(int index) override;
  void Write(std::string_view text) override;
  void WriteLine(std::string_view text) override;

  std::vector<LoggedLine> Entries() const;
  // Full lines including time, thread, tag and indentation.
  std::vector<std::string> Lines() const;
  // "WARN: " + indentation + message per line: level, nesting and text in one string.
  std::vector<std::string> LevelledLines() const;
  // Every message in order, whatever its level (for checks of order across levels).
  std::vector<std::string> AllMessages() const;
  // The messages posted at this level, in order.
  std::vector<std::string> Messages(uint32_t level) const;
  // Exactly this message, posted at this level.
  bool Contains(uint32_t level, std::string_view message) const;
  // A message at this level that contains the fragment.
  bool ContainsText(uint32_t level, std::string_view fragment) const;
  size_t Count(uint32_t level) const;
  std::vector<std::string> Errors() const { return Messages(LogError); }
  void Clear();

 private:
  mutable std::mutex mutex_;
  int colour_ = -1;
  bool inLine_ = false;
  std::string pending_;
  std::vector<LoggedLine> lines_;
};

}  // namespace vorn
