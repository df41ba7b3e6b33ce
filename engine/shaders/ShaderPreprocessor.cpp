// "#import" expansion, depth first, refusing a library that imports itself.
#include "engine/shaders/ShaderPreprocessor.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/shaders/ShaderLibrary.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace vorn {

namespace {

constexpr std::string_view kDirective = "#import";

// Cuts the directive word off, trims the rest and drops every double quote wherever it stands, so
// `#import "lighting"` and `#import lighting` both give "lighting".
std::string LibraryName(std::string_view directive) {
  std::string name = Text::Trim(directive.substr(kDirective.size()));
  name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
  return name;
}

// `chain` holds the libraries being expanded around this text: meeting one of them again would
// expand without end.
std::optional<std::string> Expand(const std::string& text, const ShaderLibrary& library,
                                  std::vector<std::string>& chain) {
  std::string out;
  size_t position = 0;
  for (;;) {
    // The directive is matched anywhere in the text, not only at a line start; any text before it
    // on the same line is still copied to the output.
    const size_t start = text.find(kDirective, position);
    if (start == std::string::npos) break;
    size_t end = text.find('\n', start);
    // A directive on a last line with no newline runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    const std::string name = LibraryName(std::string_view(text).substr(start, end - start));
    // Only ancestors are in the chain, so two sibling imports of one library both expand. With A
    // importing B and B importing A, the chain is [A, B] when A comes up again, and expansion
    // stops.
    if (std::find(chain.begin(), chain.end(), name) != chain.end()) {
      VORN_ERROR("Shader preprocessing error: Library '" << name << "' imports itself.");
      return std::nullopt;
    }
    const std::optional<std::string> imported = library.Find(name);
    // An empty library text counts as not found.
    if (!imported || imported->empty()) {
      VORN_ERROR("Shader preprocessing error: Library '" << name << "' could not be found.");
      return std::nullopt;
    }
    // Pushed before the recursion and popped right after, whatever it returns, so the chain always
    // matches the current nesting.
    chain.push_back(name);
    std::optional<std::string> expanded = Expand(*imported, library, chain);
    chain.pop_back();
    if (!expanded) return std::nullopt;
    out.append(text, position, start - position);
    out += *expanded;
    // The position is set to the newline, not past it, so the line break after each directive
    // stays in the output.
    position = end;
  }
  out.append(text, position, std::string::npos);
  return out;
}

}  // namespace

bool ShaderPreprocessor::Preprocess(std::string& source, const ShaderLibrary& library) {
  // Text without any directive returns at once and is not copied.
  if (source.find(kDirective) == std::string::npos) return true;
  std::vector<std::string> chain;
  std::optional<std::string> expanded = Expand(source, library, chain);
  if (!expanded) return false;
  source = std::move(*expanded);
  return true;
}

}  // namespace vorn
