// What the file browser dialog asks of the operating system beyond plain files: the user's folders, the
// mounted volumes and the error bell. Each system implements it in its native/ folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vorn {

class DialogPlatform {
 public:
  virtual ~DialogPlatform() = default;
  // The roots of "Quick Access": the home folder first, then the user's standard folders that exist.
  // Directory paths ending in "/".
  virtual std::vector<std::string> UserFolders() = 0;
  // The roots of "This PC": "/" first, then the mounted volumes. Directory paths ending in "/".
  virtual std::vector<std::string> Volumes() = 0;
  // Sounds the error beep; false when there is nothing to ring it on.
  virtual bool ErrorBeep() = 0;
};

std::unique_ptr<DialogPlatform> CreateDialogPlatform();

}  // namespace vorn
