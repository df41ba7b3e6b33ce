// Log lines as "TAG: " + indentation + message, so tests can check level, nesting and text at once.
#pragma once

#include <string>
#include <vector>

#include "LogCapture.h"

namespace vorn {

inline std::vector<std::string> LevelledLines(const LogCapture& log) {
  std::vector<std::string> out;
  for (const std::string& line : log.Lines()) {
    const size_t at = line.find("] ");
    out.push_back(at == std::string::npos ? line : line.substr(at + 2));
  }
  return out;
}

}  // namespace vorn
