// One row of the file browser dialog's content, its listing from a directory and its sort order.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn {

struct FileDialogEntry {
  std::string path;  // full path; a directory's ends in "/"
  std::string name;  // what the dialog shows: the last segment ("/" for the root)
  bool isDirectory = false;
  bool isVolume = false;  // a root of "This PC": drawn with the drive icon
  // Neither a directory nor a regular file (a FIFO, a device, a socket): never opened, never chosen.
  bool isSpecial = false;
  uint64_t size = 0;
  std::optional<int64_t> lastWrite;  // seconds since 1970; none when the system could not say
  bool hasThumbnail = false;
  ImTextureID thumbnail = nullptr;     // made from the pending pixels on the render thread
  std::vector<uint8_t> pendingPixels;  // RGBA, until turned into the thumbnail texture
  int pendingWidth = 0;                // the thumbnail's size, pending or made
  int pendingHeight = 0;
  int thumbnailSide = 0;            // the square the thumbnail was made to fit
  bool thumbnailRequested = false;  // with the decoder, not yet back
  uint64_t thumbnailShown = 0;      // the browser's frame it was last drawn in (0: never)
};

enum FileDialogSortColumn : int { SortByName = 0, SortByDate = 1, SortBySize = 2 };

// Directories before files; within each group by the column, ascending when direction is 1, else descending.
// Names compare lower-cased (ASCII), byte by byte, a shorter prefix first. Equal keys keep name order.
void SortFileDialogEntries(std::vector<FileDialogEntry>& entries, int column, int direction);

// Every entry of the directory (symbolic links count as what they point at), unsorted, found without opening any
// of them. A directory that cannot be read gives nothing after a warning.
std::vector<FileDialogEntry> ListDirectory(const std::string& directory);

// The entry for a directory given by its path, with its time; for the roots of the tree and the virtual folders.
FileDialogEntry DirectoryEntry(const std::string& directory);

}  // namespace vorn
