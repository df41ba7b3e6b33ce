// What the file browser dialog shows and does, without drawing: the current folder and its history, the
// entries after search and filter in their sort order, the folder tree, Quick Access, thumbnails, and
// creating and deleting entries. Render thread only, apart from its thumbnail worker.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dialog/DialogPlatform.h"
#include "dialog/FileDialogEntry.h"
#include "dialog/FileDialogFilter.h"
#include "dialog/ThumbnailLoader.h"

namespace vorn {

// (pixels, width, height, rgba) → texture; rgba false would mean BGRA, which this build never hands over.
using DialogTextureCreator = std::function<ImTextureID(const void* pixels, int width, int height, bool rgba)>;
using DialogTextureDestroyer = std::function<void(ImTextureID texture)>;

struct FileTreeNode {
  std::string path;  // a directory ending in "/", or a virtual folder's name
  std::vector<FileTreeNode> children;
  bool read = false;         // children listed
  bool isVolume = false;     // a root of "This PC"
  bool isFavourite = false;  // added to Quick Access by the user
};

class FileBrowser {
 public:
  struct Choice {
    // Special: neither a file nor a directory (a FIFO, a device, a socket), which is never chosen.
    enum Kind { Nothing, File, Directory, Missing, Special } kind = Nothing;
    std::string path;
    // For Special: "a FIFO", "a character device" and so on.
    std::string special;
  };

  // The texture callables are read when a texture is made or destroyed, so they may be set later; they must
  // outlive the browser. Lists the process's current directory.
  FileBrowser(DialogPlatform& platform, const DialogTextureCreator& creator, const DialogTextureDestroyer& destroyer);
  // Stops the thumbnail worker and gives the thumbnail textures back.
  ~FileBrowser();
  FileBrowser(const FileBrowser&) = delete;
  FileBrowser& operator=(const FileBrowser&) = delete;

  // Shows the directory (or virtual folder): stops the thumbnail worker, lists, searches, filters and sorts.
  // With history the folder left goes onto the back history. A relative path is taken from the current folder.
  void Navigate(std::string_view path, bool withHistory);
  // Lists the current folder again.
  void Refresh() { Navigate(current_, false); }
  bool Back();
  bool Forward();
  // To the parent folder, with history; false at "/" and in the virtual folders.
  bool Up();
  void ClearHistory();
  const std::string& CurrentDirectory() const { return current_; }
  bool InVirtualFolder() const;
  const std::vector<std::string>& BackHistory() const { return back_; }
  const std::vector<std::string>& ForwardHistory() const { return forward_; }

  // New filters select the first; the listing follows at the next navigation.
  void SetFilters(FileDialogFilters filters);
  const FileDialogFilters& Filters() const { return filters_; }
  int SelectedFilter() const { return selectedFilter_; }
  void SelectFilter(int index);
  void SetSearch(std::string_view text);
  const std::string& Search() const { return search_; }
  // Column 0 name, 1 date, 2 size; direction 1 ascending, else descending. Re-sorts the entries in place.
  void SetSort(int column, int direction);
  int SortColumn() const { return sortColumn_; }
  int SortDirection() const { return sortDirection_; }
  // Clamped to 1 ... 25; 5 and more start the thumbnail worker.
  void SetZoom(float zoom);
  float Zoom() const { return zoom_; }
  // The icon grid: a tile's side for the zoom, and the square its picture fills above a line of text.
  static float GridTileSide(float zoom) { return zoom * 16.0f + 32.0f; }
  static int GridPictureSide(float zoom, float textHeight);
  // The height of the tiles' text line (the font's), which the picture leaves free; 13 until told.
  void SetGridTextHeight(float height);
  // The side of the square thumbnails are made to fit: the grid's picture at the current zoom.
  int ThumbnailSide() const { return GridPictureSide(zoom_, textHeight_); }

  const std::vector<FileDialogEntry>& Entries() const { return entries_; }
  // The file-name field's text and the selected file; both cleared by every navigation.
  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string_view name) { fileName_ = name; }
  const std::string& Selection() const { return selection_; }
  // Selects a file entry and puts its name in the file-name field; directories select nothing.
  void Select(size_t index);

  // Once a frame, before the entries are drawn: moves the worker's finished thumbnails into their entries'
  // pending pixels, found by path, keeping the thumbnails held within ThumbnailBytesLimit. When one does not
  // fit, the thumbnails least recently shown go first (their textures back through the destroyer, so on the
  // thread that draws); one shown in the last frame stays, and a new one that cannot fit beside those is
  // dropped. An entry that lost its thumbnail gets it decoded again when it comes back into view.
  void CollectThumbnails();
  // Turns pending pixels into textures (RGBA) and frees them.
  void CreatePendingTextures();
  // The view drew the entry's tile this frame: its thumbnail is in use, or is asked for when it had none.
  void ThumbnailShown(size_t index);
  bool ThumbnailsStarted() const { return loader_.IsStarted(); }
  // Stops the worker and gives every thumbnail texture back.
  void StopThumbnails();
  // Replaces the decoder (tests); stops the worker first.
  void SetThumbnailDecoder(ThumbnailLoader::Decoder decoder);
  // What the thumbnails held cost: 4 bytes a pixel, pending or made into a texture.
  size_t ThumbnailBytes() const;
  // The most the held thumbnails may cost: enough for a screen full of the largest tiles.
  static constexpr size_t kThumbnailBytesLimit = size_t{32} << 20;
  size_t ThumbnailBytesLimit() const { return thumbnailBytesLimit_; }
  // Tests make it smaller; takes effect at the next collection.
  void SetThumbnailBytesLimit(size_t bytes) { thumbnailBytesLimit_ = bytes; }

  // "Quick Access" and "This PC".
  std::vector<FileTreeNode>& Roots() { return roots_; }
  // Lists a node's sub-directories the first time it is opened.
  void Expand(FileTreeNode& node);
  // Drops every listed child; the roots keep their fixed children.
  void ResetTree();
  // Adds an existing folder to Quick Access unless it is listed there already; false otherwise.
  bool AddQuickAccessFolder(std::string_view path);
  // Removes a folder the user added; the fixed ones stay. False when it was not there.
  bool RemoveQuickAccessFolder(std::string_view path);
  bool IsInQuickAccess(std::string_view path) const;

  // What a typed name leads to: nothing (empty name), an existing file, a directory, something that is neither
  // (looked up, never opened), or nothing that exists. Absolute names ("/...") stand alone; others are taken from the current folder (never from a
  // virtual one, where they lead nowhere).
  Choice Resolve(std::string_view name) const;

  // Creates an empty file or a folder in the current folder and lists it again. Never replaces an existing
  // entry; refused in the virtual folders. False (after a warning) on failure.
  bool CreateEntry(std::string_view name, bool directory);
  // Deletes a file or an empty folder and lists the folder again. Refused in the virtual folders.
  bool DeleteEntry(size_t index);

 private:
  void List();
  void StartThumbnailsIfZoomed();
  void DestroyThumbnailTextures();
  // Gives the entry's thumbnail back (texture or pending pixels); a request under way stays.
  void DropThumbnail(FileDialogEntry& entry);
  // Makes room for `bytes` more, evicting thumbnails least recently shown that are older than `shown` and
  // not in the last frame; false when that is not enough.
  bool MakeRoom(size_t bytes, size_t& held, uint64_t shown, const FileDialogEntry* keep);
  FileTreeNode* QuickAccessRoot() { return &roots_[0]; }

  DialogPlatform& platform_;
  const DialogTextureCreator& creator_;
  const DialogTextureDestroyer& destroyer_;
  std::string current_;
  std::vector<std::string> back_;
  std::vector<std::string> forward_;
  std::vector<FileDialogEntry> entries_;
  FileDialogFilters filters_;
  int selectedFilter_ = 0;
  std::string search_;
  int sortColumn_ = SortByName;
  int sortDirection_ = 1;
  float zoom_ = 1.0f;
  float textHeight_ = 13.0f;
  size_t thumbnailBytesLimit_ = kThumbnailBytesLimit;
  uint64_t frame_ = 1;  // counts CollectThumbnails calls
  std::string fileName_;
  std::string selection_;
  std::vector<FileTreeNode> roots_;
  std::vector<std::string> favourites_;
  ThumbnailLoader loader_;
};

}  // namespace vorn
