// The file browser dialog's requests, its actions and its icon textures; the drawing is in
// FileBrowserDialogView.cpp.
#include "dialog/FileBrowserDialog.h"

#include <imgui_internal.h>

#include <filesystem>
#include <system_error>

#include "dialog/DialogPaths.h"
#include "platform/Log.h"

namespace vorn {

FileBrowserDialog& FileBrowserDialog::Get() {
  static FileBrowserDialog dialog(CreateDialogPlatform());
  return dialog;
}

// browser_ keeps references to the two public std::function members, not copies, so callables the
// application assigns later are the ones it calls. Both those members and platform_ are declared
// before browser_, so they already exist when it is built.
FileBrowserDialog::FileBrowserDialog(std::unique_ptr<DialogPlatform> platform)
    : platform_(std::move(platform)), browser_(*platform_, thumbnailTextureCreator, thumbnailTextureDestroyer) {}

// The worker stops and the thumbnail textures go back before the icons. Both go through
// thumbnailTextureDestroyer, which must still work at this point.
FileBrowserDialog::~FileBrowserDialog() {
  browser_.StopThumbnails();
  ReleaseIcons();
}

bool FileBrowserDialog::BeginRequest(std::string_view key, std::string_view title, std::string_view filter,
                                     std::string_view startFolder) {
  VORN_EXPECTS(!key.empty(), "FileBrowserDialog::BeginRequest: a request needs a key.");
  // An open request refuses a second one. A finished one that was never ended (key_ set, isOpen_
  // false) is ended here, and its result is dropped.
  if (isOpen_) return false;
  if (!key_.empty()) EndRequest();
  key_ = key;
  // ImGui builds the popup's ID from the part after "###", the key alone. popupImGuiId_ stays 0
  // until ShowRequest opens the popup and records that ID.
  popupId_ = std::string(title) + "###" + std::string(key);
  popupImGuiId_ = 0;
  isOpen_ = true;
  shown_ = false;
  results_.clear();
  refusal_.clear();
  hoveredEntry_ = contextEntry_ = -1;
  popupToOpen_ = EntryPopup::None;
  editingPath_ = false;
  // The new filters select the first one. The Navigate or Refresh below lists, searches, filters
  // and sorts with them.
  browser_.SetFilters(ParseFileDialogFilter(filter));
  comboItems_ = browser_.Filters().ComboItems();
  // A stale start folder (a path remembered from an earlier run) shows the last folder rather than nothing.
  std::error_code error;
  // An empty start folder, a relative one or one deleted since falls to Refresh, which lists
  // current_ again: the folder shown last.
  if (!startFolder.empty() && DialogPath::IsAbsolute(startFolder) &&
      std::filesystem::is_directory(startFolder, error)) {
    browser_.Navigate(startFolder, false);
  } else {
    browser_.Refresh();
  }
  return true;
}

bool FileBrowserDialog::ShowRequest(std::string_view key) {
  // Any other key, or no request begun, gives false.
  if (key_.empty() || key != key_) return false;
  // Once the popup has closed, this keeps returning true while a file is held, until EndRequest
  // clears key_.
  if (!isOpen_) return HasChosenFile();
  // The popup is opened only on the first call of a request, and its ID is recorded so EndRequest
  // can close it from outside.
  if (!shown_) {
    ImGui::SetNextWindowSize(ImVec2(600.0f, 400.0f), ImGuiCond_FirstUseEver);
    ImGui::OpenPopup(popupId_.c_str());
    popupImGuiId_ = ImGui::GetID(popupId_.c_str());
    shown_ = true;
  }
  // Passing &isOpen_ lets the title bar's close button clear it. BeginPopupModal returns false
  // once the popup is closed, either that way or by Draw's CloseCurrentPopup after a Finish.
  if (ImGui::BeginPopupModal(popupId_.c_str(), &isOpen_, ImGuiWindowFlags_NoScrollbar)) {
    Draw();
    ImGui::EndPopup();
  } else {
    isOpen_ = false;  // closed by its close button
  }
  return !isOpen_ && HasChosenFile();
}

bool FileBrowserDialog::IsRequestOpen(std::string_view key) const { return !key_.empty() && key == key_ && isOpen_; }

bool FileBrowserDialog::IsRequestFinished(std::string_view key) const {
  return !key_.empty() && key == key_ && !isOpen_;
}

void FileBrowserDialog::EndRequest() {
  // A request ended from outside its popup must not leave an invisible modal blocking the interface.
  if (ImGuiContext* context = ImGui::GetCurrentContext(); context && popupImGuiId_ != 0) {
    for (int level = 0; level < context->OpenPopupStack.Size; ++level) {
      if (context->OpenPopupStack[level].PopupId == popupImGuiId_) {
        ImGui::ClosePopupToLevel(level, false);
        break;
      }
    }
  }
  key_.clear();
  popupId_.clear();
  popupImGuiId_ = 0;
  isOpen_ = false;
  shown_ = false;
  results_.clear();
  // History, listed tree folders, thumbnails and icons are given back. The current folder stays,
  // and it is what a next request without a start folder shows.
  browser_.ClearHistory();
  browser_.ResetTree();
  browser_.StopThumbnails();
  ReleaseIcons();
}

bool FileBrowserDialog::Finish(std::string_view name) {
  const FileBrowser::Choice choice = browser_.Resolve(name);
  refusal_.clear();
  // Finish("") gives Nothing and ends with no file, as Cancel does. A directory is navigated into
  // with history, and the request stays open. A missing name gives false with no refusal text.
  switch (choice.kind) {
    case FileBrowser::Choice::Nothing:
      results_.clear();
      isOpen_ = false;
      return true;
    case FileBrowser::Choice::File:
      results_ = {choice.path};
      isOpen_ = false;
      return true;
    // True here means the name was taken, not that the request ended.
    case FileBrowser::Choice::Directory: browser_.Navigate(choice.path, true); return true;
    case FileBrowser::Choice::Missing: break;
    case FileBrowser::Choice::Special:
      // Whoever took it would open it: a FIFO waits for a writer, a device may never end.
      refusal_ = "'" + choice.path + "' is not a regular file (" + choice.special + "); it cannot be chosen.";
      VORN_WARN("FileBrowserDialog: " << refusal_);
      break;
  }
  // Missing and Special both end here: no result, and the request stays open.
  results_.clear();
  return false;
}

bool FileBrowserDialog::CreateEntry(std::string_view name, bool directory) {
  if (browser_.CreateEntry(name, directory)) return true;
  Beep();
  return false;
}

bool FileBrowserDialog::DeleteEntry(size_t index) {
  if (browser_.DeleteEntry(index)) return true;
  Beep();
  return false;
}

ImTextureID FileBrowserDialog::IconTexture(FileIconKind kind) {
  const int k = static_cast<int>(kind);
  // Each kind's texture is made once and cached in icons_. Without a creator nothing is marked
  // made, so a call after the creator is set still makes it.
  if (!iconMade_[k]) {
    if (!thumbnailTextureCreator) return nullptr;
    const std::vector<uint8_t> pixels = DrawFileIcon(kind);
    icons_[k] = thumbnailTextureCreator(pixels.data(), kFileIconSize, kFileIconSize, true);
    // Marked made even if the creator returned null, so a failed texture is not retried every
    // frame.
    iconMade_[k] = true;
  }
  return icons_[k];
}

// Only textures that were made and are non-null go to the destroyer. The flags reset so
// IconTexture makes them again on next use.
void FileBrowserDialog::ReleaseIcons() {
  for (int k = 0; k < kFileIconKindCount; ++k) {
    if (iconMade_[k] && icons_[k] && thumbnailTextureDestroyer) thumbnailTextureDestroyer(icons_[k]);
    icons_[k] = nullptr;
    iconMade_[k] = false;
  }
}

}  // namespace vorn
