// Listing and sorting the file browser dialog's entries.
#include "dialog/FileDialogEntry.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "dialog/DialogPaths.h"
#include "platform/Log.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

std::optional<int64_t> WriteTime(const fs::path& path) {
  std::error_code error;
  const fs::file_time_type time = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  const auto system = std::chrono::file_clock::to_sys(time);
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

}  // namespace

void SortFileDialogEntries(std::vector<FileDialogEntry>& entries, int column, int direction) {
  // Any direction other than 1, whether 0, -1 or anything else, sorts descending.
  const bool ascending = direction == 1;
  // Lower-cased names once, not per comparison.
  std::vector<std::string> keys(entries.size());
  // The sort works on a list of indexes rather than on the entries, so the comparators can look up
  // keys[] by each entry's first position; the entries are moved into the new order only at the
  // end.
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    keys[i] = DialogPath::ToLowerAscii(entries[i].name);
    order[i] = i;
  }
  auto byName = [&](size_t a, size_t b) {
    // Case-insensitive first, then the exact bytes break ties: "Readme" and "readme" share a key,
    // and "Readme" comes first because 'R' (0x52) is less than 'r' (0x72).
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    return entries[a].name < entries[b].name;
  };
  auto less = [&](size_t a, size_t b) {
    const FileDialogEntry& x = entries[a];
    const FileDialogEntry& y = entries[b];
    // A missing time (nullopt) orders before any present time, as std::optional comparison does,
    // so undated entries lead an ascending date sort; equal dates or sizes fall through to the
    // name.
    if (column == SortByDate && x.lastWrite != y.lastWrite) return x.lastWrite < y.lastWrite;
    if (column == SortBySize && x.size != y.size) return x.size < y.size;
    return byName(a, b);
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    // This check sits outside the direction flip, so directories stay first in both directions.
    if (entries[a].isDirectory != entries[b].isDirectory) return entries[a].isDirectory;
    // Descending swaps the arguments, which also reverses the name tie-break.
    return ascending ? less(a, b) : less(b, a);
  });
  std::vector<FileDialogEntry> sorted;
  sorted.reserve(entries.size());
  // Each index appears in order exactly once, so each entry is moved exactly once.
  for (size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

std::vector<FileDialogEntry> ListDirectory(const std::string& directory) {
  std::vector<FileDialogEntry> out;
  std::error_code error;
  // Entries the process may not read are skipped; a failure to open the directory itself sets
  // error.
  fs::directory_iterator it(directory, fs::directory_options::skip_permission_denied, error);
  if (error) {
    VORN_WARN("FileBrowserDialog: Failed listing '" << directory << "' (error: '" << error.message() << "').");
    return out;
  }
  // The error-code overload of increment is used: a failed step ends the loop, keeps the entries
  // gathered so far and logs nothing.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    FileDialogEntry entry;
    const fs::path& path = it->path();
    std::error_code statError;
    // Looked up (stat), never opened: opening a FIFO would wait for a writer.
    const fs::file_status status = it->status(statError);
    // status() follows symbolic links, so a link to a directory lists as a directory.
    entry.isDirectory = !statError && fs::is_directory(status);
    // A dangling link stays an ordinary (missing) name, as before.
    entry.isSpecial = !statError && fs::exists(status) && !entry.isDirectory && !fs::is_regular_file(status);
    entry.name = path.filename().string();
    // The path gets its directory form, which the header describes as ending in "/".
    entry.path = entry.isDirectory ? DialogPath::DirectoryPath(path.string()) : path.string();
    if (!entry.isDirectory && !entry.isSpecial) {
      // Only regular files get a size; a failed size query gives 0, as do directories and special
      // files by default.
      const uintmax_t size = it->file_size(statError);
      entry.size = statError ? 0 : static_cast<uint64_t>(size);
    }
    entry.lastWrite = WriteTime(path);
    out.push_back(std::move(entry));
  }
  return out;
}

// The path is not checked: for a missing directory the entry is still built, with lastWrite empty,
// and isVolume is left false.
FileDialogEntry DirectoryEntry(const std::string& directory) {
  FileDialogEntry entry;
  entry.path = directory;
  entry.name = DialogPath::DisplayName(directory);
  entry.isDirectory = true;
  entry.lastWrite = WriteTime(directory);
  return entry;
}

}  // namespace vorn
