// The Linux side of the dialog's platform: XDG user folders, mount points under /media and /mnt, the X bell.
// The parsers are separate so they can be checked on sample texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dialog/DialogPlatform.h"

namespace vorn {

// The user's standard folders named by a user-dirs.dirs text, in the order desktop, documents, downloads,
// pictures, music, videos; a folder the text does not name gets its usual name under home. Folders that
// point at home itself (how the file disables one) are left out. Directory paths ending in "/"; whether
// they exist is not checked. `home` ends in "/".
std::vector<std::string> UserFolderCandidates(std::string_view home, std::string_view userDirsText);

// The mount points in a /proc/self/mounts text that are /media, /mnt or below them, unescaped, without
// repeats, in the order they appear. Directory paths ending in "/".
std::vector<std::string> MountPointsUnderMediaAndMnt(std::string_view mountsText);

// Rings the bell of the X display named by DISPLAY; false (and nothing happens) without one.
bool RingXBell();

class LinuxDialogPlatform : public DialogPlatform {
 public:
  std::vector<std::string> UserFolders() override;
  std::vector<std::string> Volumes() override;
  bool ErrorBeep() override { return RingXBell(); }
};

}  // namespace vorn
