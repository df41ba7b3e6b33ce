// The filter text parser and the extension test of the file browser dialog.
#include "dialog/FileDialogFilter.h"

#include "dialog/DialogPaths.h"

namespace vorn {

namespace {

constexpr const char* kAllFiles = "All Files (*.*)";

// Only the exact text ".*" is renamed; every other name passes through unchanged.
std::string FilterName(std::string text) { return text == ".*" ? std::string(kAllFiles) : text; }

}  // namespace

std::string FileDialogFilters::ComboItems() const {
  std::string out;
  for (const std::string& name : names) {
    out += name;
    // Each name is followed by a NUL, so a name that contains a NUL would split into two combo
    // items.
    out.push_back('\0');
  }
  return out;
}

bool FileDialogFilters::Accepts(int selected, std::string_view fileName) const {
  // An index with no filter behind it, such as -1 or a name past the end of filters, lets every
  // file through.
  if (selected < 0 || static_cast<size_t>(selected) >= filters.size()) return true;
  const std::vector<std::string>& extensions = filters[static_cast<size_t>(selected)].extensions;
  if (extensions.empty()) return true;
  // The comparison is exact, so "photo.PNG" fails a filter of {.png}.
  const std::string extension = DialogPath::Extension(fileName);
  for (const std::string& accepted : extensions) {
    if (extension == accepted) return true;
  }
  return false;
}

FileDialogFilters ParseFileDialogFilter(std::string_view text) {
  FileDialogFilters out;
  std::string token;
  std::vector<std::string> extensions;
  bool inBraces = false;
  bool afterComma = false;
  for (char c : text) {
    if (inBraces) {
      // Spaces inside the braces stay part of the extension: "{.png, .jpg}" yields " .jpg", which
      // no file matches.
      if (c == ',' || c == '}') {
        extensions.push_back(std::move(token));
        token.clear();
      } else {
        token.push_back(c);
      }
      // The "}" both ends the last extension and closes the filter, so "{}" gives one empty-string
      // extension, not an empty list.
      if (c == '}') {
        out.filters.push_back({std::move(extensions)});
        extensions.clear();
        inBraces = false;
      }
    } else if (c == '{') {
      out.names.push_back(FilterName(std::move(token)));
      token.clear();
      inBraces = true;
      afterComma = false;
    } else if (c == ',') {
      // Text before a comma with no braces is discarded; after a "}" the token is already empty.
      token.clear();
      afterComma = true;
    } else {
      token.push_back(c);
    }
  }
  // An unclosed brace list keeps its name but adds no filter, so every file shows under it.
  if (!inBraces && afterComma) {
    if (token == ".*") {
      out.names.push_back(kAllFiles);
      out.filters.push_back({});
    } else {
      out.names.push_back(std::move(token));
    }
  }
  return out;
}

}  // namespace vorn
