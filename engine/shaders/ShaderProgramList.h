// The program list file of a shader folder ("ShaderPrograms.cfg"): one program per line,
// "name = module, module, ..." with "#" starting a comment.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/DateTime.h"

namespace vorn {

struct ShaderProgramList {
  std::string path;
  DateTime modified;
  std::unordered_map<std::string, std::vector<std::string>> programs;

  // An empty list (no path) when the file does not exist; null after an error line when it cannot be read.
  static std::optional<ShaderProgramList> Parse(const std::string& path);
  // The parsing of the text alone, with its warnings for lines without modules.
  static std::unordered_map<std::string, std::vector<std::string>> ParseText(const std::string& text);
};

}  // namespace vorn
