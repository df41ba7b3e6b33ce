// Paths (UTF-8, forward slashes, a trailing "/" marks a directory) and whole-file operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"

namespace vorn::File {

enum class SpecialLocation : int {
  CurrentDirectory = 0,
  CurrentModuleFile = 1,
  CurrentModuleDirectory = 2,
  ExecutableFile = 3,
  ExecutableDirectory = 4,
  UserDocuments = 5,
  UserApplicationData = 6,
  LocalUserApplicationData = 7,
  GlobalApplicationData = 8,
  TemporaryDirectory = 9,
  SystemDirectory = 10,
  ResourcesDirectory = 11,
};

// Empty on failure (after a warning).
std::string GetSpecialLocation(SpecialLocation location);

// Backslashes become "/".
std::string Normalise(std::string_view path);
bool IsDirectoryPath(std::string_view path);
// Inserts "/" when needed and lets every "/../" remove itself with the segment before it.
std::string Join(std::string_view directory, std::string_view relative);
// Directory path unchanged; file path up to and including its last "/"; no "/" gives "".
std::string DirectoryOf(std::string_view path);
// Directory one level up for a directory path; DirectoryOf for a file path.
std::string Parent(std::string_view path);
std::string FileName(std::string_view path);
// Absolute paths are returned unchanged; others are joined to the current directory.
std::string AbsolutePath(std::string_view path);

bool Exists(std::string_view path);
// Creates a directory (directory path) or an empty file (file path) with all missing parents.
bool Create(std::string_view path);
bool DeleteFile(std::string_view path);
std::optional<DateTime> GetModificationTime(std::string_view path);
// Seconds since the epoch with nanoseconds, for cheap change detection; nullopt when missing.
std::optional<int64_t> GetModificationTimeNs(std::string_view path);
// Files below the directory whose extension passes the ";"-separated filter ("*" accepts all).
std::optional<std::vector<std::string>> ScanForChildren(std::string_view directory, std::string_view filter);

std::optional<std::vector<uint8_t>> ReadAll(std::string_view path);
// Replaces the file atomically: a temporary file beside it, then a rename. A symbolic link is followed and
// stays: its final target gets the content. A target that exists and is not a regular file (a directory,
// FIFO, device or socket) is refused after one warning line naming the path, never replaced.
bool WriteAll(std::string_view path, const void* bytes, size_t count);
// Whether WriteAll would take the path: links followed, nothing there yet or a regular file.
bool IsReplaceableFile(std::string_view path);

}  // namespace vorn::File
