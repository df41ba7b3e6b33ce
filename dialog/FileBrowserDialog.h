// The in-window file browser: a Dear ImGui modal popup through which the control panel picks a plugin, an
// input image or a file for a file parameter. One per process; one request open at a time.
//
// Use, on the render thread between ImGui's NewFrame and Render:
//   if (ImGui::Button("Browse")) dialog.BeginRequest(key, title, filter, folder);
//   if (dialog.ShowRequest(key)) { path = dialog.ChosenFile(); dialog.EndRequest(); }
//   else if (dialog.IsRequestFinished(key)) dialog.EndRequest();  // cancelled or closed
#pragma once

#include <imgui.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dialog/DialogPlatform.h"
#include "dialog/FileBrowser.h"
#include "dialog/FileTypeIcons.h"

namespace vorn {

class FileBrowserDialog {
 public:
  // The process-wide dialog with the system's platform, made on first use and destroyed at exit.
  static FileBrowserDialog& Get();

  // Lists the process's current directory. Tests make their own dialog with a fake platform.
  explicit FileBrowserDialog(std::unique_ptr<DialogPlatform> platform);
  // Gives every texture it still holds back to thumbnailTextureDestroyer: end the request (or clear the
  // destroyer) before the OpenGL context goes.
  ~FileBrowserDialog();
  FileBrowserDialog(const FileBrowserDialog&) = delete;
  FileBrowserDialog& operator=(const FileBrowserDialog&) = delete;

  // Set by the application before the first request; the dialog itself makes no OpenGL calls. Icons and
  // thumbnails are RGBA (the flag is always true).
  DialogTextureCreator thumbnailTextureCreator;
  DialogTextureDestroyer thumbnailTextureDestroyer;

  // Opens a request under a non-empty key with a window title, a filter text (see ParseFileDialogFilter) and
  // a start folder (empty or missing: the folder shown last). False, changing nothing, while a request is
  // open. A finished request that was never ended is ended first, its result dropped.
  bool BeginRequest(std::string_view key, std::string_view title, std::string_view filter,
                    std::string_view startFolder);
  // Draws the popup while the request with this key is open. True once the request has ended with a chosen
  // file, and on every call after that until EndRequest; false otherwise, and for any other key.
  bool ShowRequest(std::string_view key);
  // The request with this key is open: begun and not yet finished.
  bool IsRequestOpen(std::string_view key) const;
  // The request with this key has finished, with or without a file, and waits for EndRequest.
  bool IsRequestFinished(std::string_view key) const;
  bool HasChosenFile() const { return !results_.empty(); }
  // The chosen file's full path; empty without one.
  std::string ChosenFile() const { return results_.empty() ? std::string() : results_.front(); }
  // Ends the request (open or finished) and gives back its textures, history and listed tree folders.
  void EndRequest();

  // Quick Access holds the folders added here while the process lives. Add wants an existing folder.
  bool AddQuickAccessFolder(std::string_view path) { return browser_.AddQuickAccessFolder(path); }
  bool RemoveQuickAccessFolder(std::string_view path) { return browser_.RemoveQuickAccessFolder(path); }

  // What Enter in the file-name field, a double click and the buttons do. An empty name ends the request
  // without a file (Cancel, and Escape while no popup of the dialog's own is over it); a file ends it with the file; a directory is opened instead of chosen. False,
  // with the request still open, when the name leads nowhere or to something that is not a regular file (a
  // FIFO, a device, a socket: refused unopened, with the reason in Refusal and the log).
  bool Finish(std::string_view name);
  // Why the last Finish refused a name that exists; empty otherwise. Shown in red under the file row.
  const std::string& Refusal() const { return refusal_; }
  // The context menu's actions; a failure sounds the error beep.
  bool CreateEntry(std::string_view name, bool directory);
  bool DeleteEntry(size_t index);

  FileBrowser& Browser() { return browser_; }
  // The icon for a kind, made on first use; null without a texture creator.
  ImTextureID IconTexture(FileIconKind kind);

 private:
  enum class EntryPopup { None, Delete, NewFile, NewDirectory };

  void ReleaseIcons();
  void Beep() { platform_->ErrorBeep(); }
  // Drawing, in FileBrowserDialogView.cpp.
  void Draw();
  void DrawNavigationBar();
  void DrawPathBox(float width);
  void DrawFavouriteButton();
  void DrawPanes();
  void DrawTreeNode(FileTreeNode& node);
  void DrawContent();
  void DrawList(int& clicked);
  void DrawGrid(int& clicked);
  void DrawFileRow();
  void DrawEntryPopups();

  std::unique_ptr<DialogPlatform> platform_;
  FileBrowser browser_;
  std::string key_;
  std::string popupId_;  // title + "###" + key: the title may repeat across requests
  ImGuiID popupImGuiId_ = 0;
  bool isOpen_ = false;
  bool shown_ = false;
  std::vector<std::string> results_;
  std::string refusal_;
  std::string comboItems_;
  int hoveredEntry_ = -1;
  int contextEntry_ = -1;  // the entry under the mouse when the context menu opened
  EntryPopup popupToOpen_ = EntryPopup::None;
  size_t deleteIndex_ = 0;
  std::string deletePath_;
  bool editingPath_ = false;
  bool focusPath_ = false;
  char fileNameBuffer_[1024] = {};
  char searchBuffer_[128] = {};
  char newNameBuffer_[1024] = {};
  char pathBuffer_[1024] = {};
  ImTextureID icons_[kFileIconKindCount] = {};
  bool iconMade_[kFileIconKindCount] = {};
};

}  // namespace vorn
