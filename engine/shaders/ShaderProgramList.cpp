// Parsing of the program list file.
#include "engine/shaders/ShaderProgramList.h"

#include "engine/shaders/FileTime.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vorn {

std::optional<ShaderProgramList> ShaderProgramList::Parse(const std::string& path) {
  if (!File::Exists(path)) return ShaderProgramList{};
  VORN_INFO("Parsing ShaderProgramInfos from '" << path << "'.");
  // The failure lines stand at the outer level, so the scope closes before them.
  std::optional<LogScope> scope(std::in_place);
  const std::optional<DateTime> modified = FileTime::Read(path);
  if (!modified) {
    scope.reset();
    VORN_ERROR("Parsing failed, modification time could not be retreived.");
    return std::nullopt;
  }
  std::unique_ptr<InputStream> stream = OpenInputStreamFile(path);
  if (!stream) {
    scope.reset();
    VORN_ERROR("Parsing failed, InputStream could not be created.");
    return std::nullopt;
  }
  // Reads until the stream runs dry rather than trusting the size, so a file that changes meanwhile is
  // still read whole.
  std::string text;
  char buffer[4096];
  size_t count = 0;
  while ((count = stream->Read(buffer, sizeof(buffer))) > 0) text.append(buffer, count);
  ShaderProgramList list;
  list.path = path;
  list.modified = *modified;
  list.programs = ParseText(text);
  scope.reset();
  VORN_INFO("Parsing completed, found " << list.programs.size() << " shader programs.");
  return list;
}

std::unordered_map<std::string, std::vector<std::string>> ShaderProgramList::ParseText(const std::string& text) {
  std::unordered_map<std::string, std::vector<std::string>> programs;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // A CR before the LF belongs to the line break, not to the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = Text::Trim(std::string_view(line).substr(0, equals));
    const std::string_view value = std::string_view(line).substr(equals + 1);
    if (Text::Trim(value).empty()) {
      VORN_WARN("Line '" << line << "' contains no modules, skipping.");
      continue;
    }
    std::vector<std::string> modules;
    for (const std::string& piece : Text::Split(value, ',')) modules.push_back(Text::Trim(piece));
    programs[name] = std::move(modules);
  }
  return programs;
}

}  // namespace vorn
