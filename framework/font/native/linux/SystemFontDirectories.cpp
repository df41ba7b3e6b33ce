// Where fonts are installed on Linux: the system, local and per-user font folders.
#include "framework/font/SystemFonts.h"
#include "platform/File.h"

namespace vorn {

std::vector<std::string> SystemFonts::Directories() {
  std::vector<std::string> directories{"/usr/share/fonts/", "/usr/local/share/fonts/"};
  // The per-user folder follows XDG_DATA_HOME, as fontconfig does; ~/.local/share/fonts/ without it.
  std::string userData = File::GetSpecialLocation(File::SpecialLocation::LocalUserApplicationData);
  if (!userData.empty()) directories.push_back(File::Join(userData, "fonts/"));
  return directories;
}

}  // namespace vorn
