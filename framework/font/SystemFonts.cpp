// System font enumeration: gather the font files, count each file's faces and name every face.
#include "framework/font/SystemFonts.h"

#include <optional>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/File.h"
#include "platform/Log.h"

namespace vorn {

namespace {

// FT_Open_Args declares pathname as non-const char*, hence the cast; the string must outlive the
// call.
FT_Error OpenFace(FT_Library library, const std::string& path, FT_Long index, FT_Face* face) {
  FT_Open_Args args{};
  args.flags = FT_OPEN_PATHNAME;
  args.pathname = const_cast<char*>(path.c_str());
  return FT_Open_Face(library, &args, index, face);
}

}  // namespace

// Files from all folders are concatenated in folder order; a missing folder and an empty one log
// the same line.
std::vector<std::string> SystemFonts::GatherFontFiles(const std::vector<std::string>& directories) {
  VORN_INFO("Gathering system font files.");
  std::vector<std::string> files;
  {
    // Indents the per-folder log lines until the block ends.
    LogScope indent;
    for (const std::string& directory : directories) {
      // Collection files (ttc, otc) are included; Enumerate opens each of their faces.
      std::optional<std::vector<std::string>> found = File::ScanForChildren(directory, "ttf;ttc;otf;otc");
      if (found && !found->empty()) {
        VORN_INFO(found->size() << " fonts found in '" << directory << "'.");
        files.insert(files.end(), found->begin(), found->end());
      } else {
        VORN_INFO("No fonts found in '" << directory << "'.");
      }
    }
  }
  VORN_INFO("Done gathering font files, " << files.size() << " files were viable.");
  return files;
}

std::vector<SystemFontFace> SystemFonts::Enumerate(const std::vector<std::string>& directories) {
  VORN_INFO("Enumerating system fonts");
  // Held in an optional so the indent can end before the error line or the closing summary is
  // logged.
  std::optional<LogScope> indent(std::in_place);
  std::vector<std::string> files = GatherFontFiles(directories);
  std::vector<SystemFontFace> faces;
  FT_Library library = nullptr;
  // A FreeType library of its own, released at the end, so enumeration shares nothing with any
  // open Font.
  if (FT_Init_FreeType(&library) != 0) {
    indent.reset();
    VORN_ERROR("Failed enumerating fonts, failed to initialize freetype.");
    return faces;
  }
  VORN_INFO("Successfully opened FreeType library.");
  for (const std::string& path : files) {
    FT_Face probe = nullptr;
    // Face index -1 only reads how many faces the file holds.
    if (OpenFace(library, path, -1, &probe) != 0 || probe->num_faces <= 0) {
      // A probe that opened but reports no faces must still be freed.
      if (probe) FT_Done_Face(probe);
      VORN_WARN("Failed querying number of faces from '" << path << "', ignoring file.");
      continue;
    }
    // Read before the probe is freed, since the count lives in the face.
    const FT_Long count = probe->num_faces;
    FT_Done_Face(probe);
    for (FT_Long i = 0; i < count; ++i) {
      FT_Face face = nullptr;
      // A broken face skips only itself; the file's other faces are still listed.
      if (OpenFace(library, path, i, &face) != 0) {
        VORN_WARN("Failed opening face " << i << " from '" << path << "', ignoring face.");
        continue;
      }
      // The face index is kept so the face can be reopened later; a missing family or style name
      // becomes "Unknown".
      faces.push_back({path, static_cast<int32_t>(i), face->family_name ? face->family_name : "Unknown",
                       face->style_name ? face->style_name : "Unknown"});
      FT_Done_Face(face);
    }
  }
  FT_Done_FreeType(library);
  indent.reset();
  // The file count includes files that were skipped.
  VORN_INFO("Done enumerating fonts, we've found a total of " << faces.size() << " faces in " << files.size()
                                                               << " fonts.");
  return faces;
}

}  // namespace vorn
