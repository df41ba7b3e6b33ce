// The file browser dialog's file-type icons: a small set drawn into RGBA pixels by kind, so the dialog needs
// no system icon theme.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialog/FileDialogEntry.h"

namespace vorn {

enum class FileIconKind : int { Folder = 0, File, Image, Plugin, Drive };
inline constexpr int kFileIconKindCount = 5;
inline constexpr int kFileIconSize = 32;

// Colours of the icons (RGBA), named so tests can look for them.
struct FileIconColours {
  static constexpr uint32_t kClear = 0x00000000;
  static constexpr uint32_t kFolder = 0xE8B84AFF;
  static constexpr uint32_t kFolderEdge = 0xB0862AFF;
  static constexpr uint32_t kPage = 0xF4F4F4FF;
  static constexpr uint32_t kPageEdge = 0x8A8F96FF;
  static constexpr uint32_t kSky = 0x4A90E2FF;
  static constexpr uint32_t kHill = 0x4CAF50FF;
  static constexpr uint32_t kPlugin = 0x8E5CC8FF;
  static constexpr uint32_t kDrive = 0x9AA3ADFF;
  static constexpr uint32_t kLight = 0x3BD16FFF;
};

// Directories get the folder, roots of "This PC" the drive, image files (what the image loader reads)
// the picture, ".so" files the plugin, everything else the page.
FileIconKind IconKindOf(const FileDialogEntry& entry);
FileIconKind IconKindOf(const std::string& path, bool isDirectory, bool isVolume);

// kFileIconSize square, RGBA rows from the top, 4 bytes a pixel.
std::vector<uint8_t> DrawFileIcon(FileIconKind kind);

}  // namespace vorn
