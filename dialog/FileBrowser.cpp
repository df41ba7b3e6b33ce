// The file browser dialog's folder model: navigation, listing, tree, thumbnails, create and delete.
#include "dialog/FileBrowser.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "dialog/DialogPaths.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

// Phrases for Resolve's Special choice; types not listed here fall to the default.
const char* SpecialFileKind(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::character: return "a character device";
    case fs::file_type::block: return "a block device";
    case fs::file_type::socket: return "a socket";
    default: return "of an unknown kind";
  }
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool IsDirectory(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Only directories are kept, sorted by name. Each node starts unread, so its own children are
// listed only when Expand reaches it.
std::vector<FileTreeNode> SubDirectoryNodes(const std::string& directory) {
  std::vector<FileDialogEntry> entries = ListDirectory(directory);
  SortFileDialogEntries(entries, SortByName, 1);
  std::vector<FileTreeNode> out;
  for (FileDialogEntry& entry : entries) {
    if (entry.isDirectory) out.push_back({std::move(entry.path), {}, false, false, false});
  }
  return out;
}

}  // namespace

// roots_ must hold Quick Access at index 0 and This PC at index 1, because List, IsInQuickAccess
// and the favourites code index them that way. Roots start read, so Expand never replaces their
// children with a disk listing. Volumes carry the volume flag.
FileBrowser::FileBrowser(DialogPlatform& platform, const DialogTextureCreator& creator,
                         const DialogTextureDestroyer& destroyer)
    : platform_(platform), creator_(creator), destroyer_(destroyer) {
  FileTreeNode quickAccess{std::string(DialogPath::kQuickAccess), {}, true, false, false};
  for (std::string& path : platform_.UserFolders())
    quickAccess.children.push_back({std::move(path), {}, false, false, false});
  FileTreeNode thisPC{std::string(DialogPath::kThisPC), {}, true, false, false};
  for (std::string& path : platform_.Volumes()) thisPC.children.push_back({std::move(path), {}, false, true, false});
  roots_.push_back(std::move(quickAccess));
  roots_.push_back(std::move(thisPC));
  Navigate(File::GetSpecialLocation(File::SpecialLocation::CurrentDirectory), false);
}

FileBrowser::~FileBrowser() { StopThumbnails(); }

bool FileBrowser::InVirtualFolder() const { return DialogPath::IsVirtualFolder(current_); }

// A relative path joins current_ unless the current folder is virtual. For example, "docs" in
// "/home/u/" gives "/home/u/docs/". Thumbnails stop before entries_ is cleared, because destroying
// their textures walks entries_. The search text is cleared only when the folder changes.
void FileBrowser::Navigate(std::string_view path, bool withHistory) {
  std::string target(path);
  if (!DialogPath::IsVirtualFolder(target) && !DialogPath::IsAbsolute(target) && !InVirtualFolder()) {
    target = current_ + target;
  }
  target = DialogPath::DirectoryPath(target);
  if (withHistory && target != current_) back_.push_back(current_);
  const bool changed = target != current_;
  current_ = std::move(target);

  StopThumbnails();
  entries_.clear();
  fileName_.clear();
  selection_.clear();
  if (changed) search_.clear();
  List();
  SortFileDialogEntries(entries_, sortColumn_, sortDirection_);
  StartThumbnailsIfZoomed();
}

// A virtual folder lists its root's children as directory entries. The search is an ASCII
// case-insensitive substring match on every entry, but the file filter applies only to
// non-directories.
void FileBrowser::List() {
  std::vector<FileDialogEntry> listed;
  if (InVirtualFolder()) {
    const FileTreeNode& root = roots_[current_ == DialogPath::kQuickAccess ? 0 : 1];
    for (const FileTreeNode& child : root.children) {
      FileDialogEntry entry = DirectoryEntry(child.path);
      entry.isVolume = child.isVolume;
      listed.push_back(std::move(entry));
    }
  } else {
    listed = ListDirectory(current_);
  }
  const std::string search = DialogPath::ToLowerAscii(search_);
  for (FileDialogEntry& entry : listed) {
    if (!search.empty() && DialogPath::ToLowerAscii(entry.name).find(search) == std::string::npos) continue;
    if (!entry.isDirectory && !filters_.Accepts(selectedFilter_, entry.name)) continue;
    entries_.push_back(std::move(entry));
  }
}

// The current folder moves to forward_, and Navigate runs without history so back_ does not get it
// back.
bool FileBrowser::Back() {
  if (back_.empty()) return false;
  std::string target = std::move(back_.back());
  back_.pop_back();
  forward_.push_back(current_);
  Navigate(target, false);
  return true;
}

bool FileBrowser::Forward() {
  if (forward_.empty()) return false;
  std::string target = std::move(forward_.back());
  forward_.pop_back();
  back_.push_back(current_);
  Navigate(target, false);
  return true;
}

// ParentDirectory is empty at "/", in a virtual folder or for a relative path; Up then does
// nothing.
bool FileBrowser::Up() {
  const std::string parent = DialogPath::ParentDirectory(current_);
  if (parent.empty()) return false;
  Navigate(parent, true);
  return true;
}

void FileBrowser::ClearHistory() {
  back_.clear();
  forward_.clear();
}

void FileBrowser::SetFilters(FileDialogFilters filters) {
  filters_ = std::move(filters);
  selectedFilter_ = 0;
}

void FileBrowser::SelectFilter(int index) {
  selectedFilter_ = index;
  Refresh();
}

void FileBrowser::SetSearch(std::string_view text) {
  search_ = text;
  Refresh();
}

void FileBrowser::SetSort(int column, int direction) {
  sortColumn_ = column;
  sortDirection_ = direction;
  // The thumbnail worker keeps its own list of paths, so the entries can move under it.
  SortFileDialogEntries(entries_, sortColumn_, sortDirection_);
}

// Zoom is kept within 1 to 25, and thumbnails load only from 5 upward.
void FileBrowser::SetZoom(float zoom) {
  zoom_ = std::clamp(zoom, 1.0f, 25.0f);
  StartThumbnailsIfZoomed();
}

// Directories cannot be selected, and an out-of-range index leaves the selection unchanged.
void FileBrowser::Select(size_t index) {
  if (index >= entries_.size() || entries_[index].isDirectory) return;
  selection_ = entries_[index].path;
  fileName_ = entries_[index].name;
}

// The picture is the tile less the text height and a 4-unit margin, at least 8. A tile of 100 with
// text of 16 gives 80.
int FileBrowser::GridPictureSide(float zoom, float textHeight) {
  return std::max(static_cast<int>(GridTileSide(zoom) - textHeight - 4.0f), 8);
}

// The text height changes the picture side, so a change can restart the loader at the new size.
void FileBrowser::SetGridTextHeight(float height) {
  if (height == textHeight_) return;
  textHeight_ = height;
  StartThumbnailsIfZoomed();
}

// A running loader at the same side is kept. Otherwise every request flag is reset, and each
// eligible entry that lacks a thumbnail at this side is queued for a new loader.
void FileBrowser::StartThumbnailsIfZoomed() {
  if (zoom_ < 5.0f) return;
  const int side = ThumbnailSide();
  if (loader_.IsStarted() && loader_.Side() == side) return;
  // Thumbnails of another size stay shown until their replacements arrive.
  loader_.Stop();
  std::vector<std::string> paths;
  for (FileDialogEntry& entry : entries_) {
    entry.thumbnailRequested = false;
    // Decoding opens the file: only regular ones.
    if (entry.isDirectory || entry.isSpecial || !ThumbnailLoader::IsThumbnailFile(entry.name)) continue;
    if (entry.hasThumbnail && entry.thumbnailSide == side) continue;
    entry.thumbnailRequested = true;
    paths.push_back(entry.path);
  }
  loader_.Start(std::move(paths), side);
}

namespace {

// Pixels waiting for upload count by their size. After upload they are freed, so the size is
// estimated at 4 bytes per pixel; 64 by 48 gives 12288.
size_t HeldBytes(const FileDialogEntry& entry) {
  if (!entry.hasThumbnail) return 0;
  if (!entry.pendingPixels.empty()) return entry.pendingPixels.size();
  return static_cast<size_t>(entry.pendingWidth) * static_cast<size_t>(entry.pendingHeight) * 4;
}

}  // namespace

size_t FileBrowser::ThumbnailBytes() const {
  size_t bytes = 0;
  for (const FileDialogEntry& entry : entries_) bytes += HeldBytes(entry);
  return bytes;
}

// frame_ advances once per call, and thumbnailShown and MakeRoom measure recency against it, so
// this should run once per frame. The map holds views into entries_' paths, which stay valid
// because only other fields change below. Results for paths no longer listed are dropped.
void FileBrowser::CollectThumbnails() {
  ++frame_;
  std::vector<ThumbnailLoader::Result> results = loader_.TakeResults();
  if (results.empty()) return;
  std::unordered_map<std::string_view, size_t> byPath;
  for (size_t i = 0; i < entries_.size(); ++i) byPath.emplace(entries_[i].path, i);
  const int side = loader_.Side();
  size_t held = ThumbnailBytes();
  for (ThumbnailLoader::Result& result : results) {
    auto it = byPath.find(result.path);
    if (it == byPath.end()) continue;
    FileDialogEntry& entry = entries_[it->second];
    entry.thumbnailRequested = false;
    if (entry.hasThumbnail && entry.thumbnailSide == side) continue;
    held -= HeldBytes(entry);
    DropThumbnail(entry);
    // Dropped when it cannot fit: asked for again once it comes into view.
    if (!MakeRoom(result.pixels.size(), held, entry.thumbnailShown, &entry)) continue;
    held += result.pixels.size();
    entry.pendingPixels = std::move(result.pixels);
    entry.pendingWidth = result.width;
    entry.pendingHeight = result.height;
    entry.thumbnailSide = side;
    entry.hasThumbnail = true;
  }
}

// The entry shown longest ago is evicted until the newcomer fits, skipping keep and anything shown
// in the last frame. With a limit of 100, held at 90 and 20 bytes incoming, evicting continues
// until held is at most 80. The result is false when no older entry can go, and held then reflects
// only the evictions made.
bool FileBrowser::MakeRoom(size_t bytes, size_t& held, uint64_t shown, const FileDialogEntry* keep) {
  while (held + bytes > thumbnailBytesLimit_) {
    FileDialogEntry* victim = nullptr;
    for (FileDialogEntry& entry : entries_) {
      // What the last frame showed stays: evicting it would have it decoded again at once.
      if (&entry == keep || !entry.hasThumbnail || entry.thumbnailShown + 1 >= frame_) continue;
      if (!victim || entry.thumbnailShown < victim->thumbnailShown) victim = &entry;
    }
    // Nothing shown longer ago than the newcomer: the newcomer is the one to go.
    if (!victim || victim->thumbnailShown >= shown) return false;
    held -= HeldBytes(*victim);
    DropThumbnail(*victim);
  }
  return true;
}

// Without a creator, pixels stay pending and keep counting in full. After upload they are
// released, so HeldBytes falls back to width and height.
void FileBrowser::CreatePendingTextures() {
  if (!creator_) return;
  for (FileDialogEntry& entry : entries_) {
    if (!entry.hasThumbnail || entry.pendingPixels.empty()) continue;
    entry.thumbnail = creator_(entry.pendingPixels.data(), entry.pendingWidth, entry.pendingHeight, true);
    entry.pendingPixels.clear();
    entry.pendingPixels.shrink_to_fit();
  }
}

// With frame_ at 10, an entry last shown at 9 is still in view, while one last shown at 7 came
// into view this frame.
void FileBrowser::ThumbnailShown(size_t index) {
  if (index >= entries_.size()) return;
  FileDialogEntry& entry = entries_[index];
  // Asked for only as it comes into view: one that could not fit while in view is not asked for every frame.
  const bool cameIntoView = entry.thumbnailShown + 1 < frame_;
  entry.thumbnailShown = frame_;
  if (!cameIntoView || entry.hasThumbnail || entry.thumbnailRequested || !loader_.IsStarted()) return;
  if (entry.isDirectory || entry.isSpecial || !ThumbnailLoader::IsThumbnailFile(entry.name)) return;
  entry.thumbnailRequested = true;
  loader_.Request(entry.path);
}

// The loader stops first so no results arrive for entries whose textures are being destroyed.
void FileBrowser::StopThumbnails() {
  loader_.Stop();
  DestroyThumbnailTextures();
}

// Thumbnails from the old decoder are discarded; the loader is not restarted here.
void FileBrowser::SetThumbnailDecoder(ThumbnailLoader::Decoder decoder) {
  StopThumbnails();
  loader_.SetDecoder(std::move(decoder));
}

// destroyer_ may be empty, in which case the texture handle is just forgotten.
void FileBrowser::DropThumbnail(FileDialogEntry& entry) {
  if (entry.thumbnail && destroyer_) destroyer_(entry.thumbnail);
  entry.thumbnail = nullptr;
  entry.hasThumbnail = false;
  entry.pendingPixels.clear();
  entry.pendingPixels.shrink_to_fit();
  entry.pendingWidth = entry.pendingHeight = 0;
  entry.thumbnailSide = 0;
}

void FileBrowser::DestroyThumbnailTextures() {
  for (FileDialogEntry& entry : entries_) {
    DropThumbnail(entry);
    entry.thumbnailRequested = false;
  }
}

// A node is listed once and stays read until ResetTree.
void FileBrowser::Expand(FileTreeNode& node) {
  if (node.read) return;
  node.children = SubDirectoryNodes(node.path);
  node.read = true;
}

// Only the second level is reset, so user folders, volumes and favourites stay, while their listed
// subfolders are read again on the next Expand.
void FileBrowser::ResetTree() {
  for (FileTreeNode& root : roots_) {
    for (FileTreeNode& child : root.children) {
      child.children.clear();
      child.read = false;
    }
  }
}

// The path is normalized to directory form before being compared with every Quick Access child,
// favourites included.
bool FileBrowser::IsInQuickAccess(std::string_view path) const {
  const std::string directory = DialogPath::DirectoryPath(path);
  for (const FileTreeNode& child : roots_[0].children) {
    if (child.path == directory) return true;
  }
  return false;
}

// The folder must be absolute, exist and not already be listed. It is added with the favourite
// flag so removal can tell it from the platform's folders.
bool FileBrowser::AddQuickAccessFolder(std::string_view path) {
  if (DialogPath::IsVirtualFolder(path) || !DialogPath::IsAbsolute(path)) return false;
  const std::string directory = DialogPath::DirectoryPath(path);
  if (!IsDirectory(directory) || IsInQuickAccess(directory)) return false;
  favourites_.push_back(directory);
  QuickAccessRoot()->children.push_back({directory, {}, false, false, true});
  if (current_ == DialogPath::kQuickAccess) Refresh();
  return true;
}

// Only favourites can be removed; a platform folder with the same path stays, because the filter
// requires the favourite flag.
bool FileBrowser::RemoveQuickAccessFolder(std::string_view path) {
  const std::string directory = DialogPath::DirectoryPath(path);
  auto favourite = std::find(favourites_.begin(), favourites_.end(), directory);
  if (favourite == favourites_.end()) return false;
  favourites_.erase(favourite);
  std::vector<FileTreeNode>& children = QuickAccessRoot()->children;
  children.erase(std::remove_if(children.begin(), children.end(),
                                [&](const FileTreeNode& node) { return node.isFavourite && node.path == directory; }),
                 children.end());
  if (current_ == DialogPath::kQuickAccess) Refresh();
  return true;
}

// A relative name cannot be placed inside a virtual folder, so it comes back Missing as given.
// fs::status follows symbolic links, and a status error counts as missing. Directories come back
// ending in "/".
FileBrowser::Choice FileBrowser::Resolve(std::string_view name) const {
  if (name.empty()) return {};
  std::string path;
  if (DialogPath::IsAbsolute(name)) {
    path = DialogPath::NormalPath(name);
  } else if (!InVirtualFolder()) {
    path = DialogPath::NormalPath(current_ + std::string(name));
  } else {
    return {Choice::Missing, std::string(name), {}};
  }
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) return {Choice::Missing, path, {}};
  if (fs::is_directory(status)) return {Choice::Directory, DialogPath::DirectoryPath(path), {}};
  if (!fs::is_regular_file(status)) return {Choice::Special, path, SpecialFileKind(status.type())};
  return {Choice::File, path, {}};
}

// A directory that already exists fails with file_exists. A file is opened in exclusive mode, so
// an existing one makes fopen fail. The listing is refreshed only on success.
bool FileBrowser::CreateEntry(std::string_view name, bool directory) {
  if (InVirtualFolder()) {
    VORN_WARN("FileBrowserDialog: Cannot create '" << name << "' in " << current_ << ".");
    return false;
  }
  if (name.empty()) return false;
  const std::string path = current_ + std::string(name);
  if (directory) {
    std::error_code error;
    if (!fs::create_directory(path, error)) {
      // create_directory reports an existing folder as success without creating anything.
      if (!error) error = std::make_error_code(std::errc::file_exists);
      VORN_WARN("FileBrowserDialog: Failed creating '" << path << "' (error: '" << error.message() << "').");
      return false;
    }
  } else {
    // Exclusive creation: an existing file is never truncated.
    FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) {
      VORN_WARN("FileBrowserDialog: Failed creating '" << path << "' (error: '" << Text::SystemErrorText(errno)
                                                       << "').");
      return false;
    }
    std::fclose(file);
  }
  Refresh();
  return true;
}

// The path is copied first, since Refresh rebuilds entries_. When remove returns false without an
// error, nothing existed to delete, and it is reported as no_such_file_or_directory.
bool FileBrowser::DeleteEntry(size_t index) {
  if (InVirtualFolder()) {
    VORN_WARN("FileBrowserDialog: Cannot delete entries of " << current_ << ".");
    return false;
  }
  if (index >= entries_.size()) return false;
  const std::string path = entries_[index].path;
  std::error_code error;
  // remove deletes a file or an empty folder, never a folder's contents.
  if (!fs::remove(path, error)) {
    if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
    VORN_WARN("FileBrowserDialog: Failed deleting '" << path << "' (error: '" << error.message() << "').");
    return false;
  }
  Refresh();
  return true;
}

}  // namespace vorn
