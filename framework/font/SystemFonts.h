// The system's installed font files and the faces in them, found once when the registry is made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

struct SystemFontFace {
  std::string path;
  int32_t faceIndex = 0;
  // "Unknown" when the face has none.
  std::string family;
  std::string style;
};

class SystemFonts {
 public:
  // The folders fonts are installed in, in search order; each ends with "/".
  static std::vector<std::string> Directories();
  // Files with a font extension in the folders and their sub-folders; missing folders are logged and skipped.
  static std::vector<std::string> GatherFontFiles(const std::vector<std::string>& directories);
  // Every face of every font file in the folders; broken files and faces are logged and skipped.
  static std::vector<SystemFontFace> Enumerate(const std::vector<std::string>& directories);
};

}  // namespace vorn
