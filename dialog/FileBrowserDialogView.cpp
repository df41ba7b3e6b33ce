// Draws the file browser dialog with Dear ImGui: navigation bar, folder tree, list or icon grid, file name,
// filter and buttons, and the popups that create and delete entries.
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "dialog/DialogPaths.h"
#include "dialog/FileBrowserDialog.h"

namespace vorn {

namespace {

// Side of the navigation, star and arrow buttons, and the height of the path box.
constexpr float kButtonSize = 24.0f;
constexpr float kTreeWidth = 125.0f;
constexpr float kSideWidth = 250.0f;  // what the path box and the file-name field leave for the widgets beside them

// The copy is skipped when the buffer already holds the text, so ImGui's input buffers are
// rewritten only when the browser's value changed. snprintf truncates to size - 1 bytes and always
// terminates.
void CopyToBuffer(const std::string& text, char* buffer, size_t size) {
  if (std::string_view(buffer) == text) return;
  std::snprintf(buffer, size, "%s", text.c_str());
}

// Shows month/day/four-digit year and zero-padded hour:minute in local time. An entry with no
// write time, or one localtime_r cannot convert, shows "---".
std::string FormatDate(const std::optional<int64_t>& seconds) {
  if (!seconds) return "---";
  const std::time_t time = static_cast<std::time_t>(*seconds);
  std::tm local{};
  if (!localtime_r(&time, &local)) return "---";
  char text[64];
  std::snprintf(text, sizeof(text), "%d/%d/%d %02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                local.tm_hour, local.tm_min);
  return text;
}

// A five-pointed star, filled or outlined.
void DrawStar(ImDrawList* drawList, ImVec2 centre, float radius, ImU32 colour, bool filled) {
  // Ten points, 36 degrees apart and starting straight up, alternate between the full radius (even
  // i) and 0.45 of it (odd i). The filled form is drawn as ten triangles from the centre because
  // the star is not convex.
  ImVec2 points[10];
  for (int i = 0; i < 10; ++i) {
    const float angle = -IM_PI / 2.0f + static_cast<float>(i) * IM_PI / 5.0f;
    const float r = (i % 2 == 0) ? radius : radius * 0.45f;
    points[i] = ImVec2(centre.x + std::cos(angle) * r, centre.y + std::sin(angle) * r);
  }
  if (filled) {
    for (int i = 0; i < 10; ++i) drawList->AddTriangleFilled(centre, points[i], points[(i + 1) % 10], colour);
  } else {
    drawList->AddPolyline(points, 10, colour, ImDrawFlags_Closed, 1.5f);
  }
}

// The image fitted into the square at `corner`, keeping its aspect.
void DrawFitted(ImDrawList* drawList, ImTextureID texture, ImVec2 corner, float side, int width, int height) {
  if (!texture) return;
  // With side 64 and an image of 200×100, aspect is 2, so h = 32 and w = 64, and the picture sits
  // 16 px down. A zero or negative size fills the whole square.
  float w = side, h = side;
  if (width > 0 && height > 0) {
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    if (aspect > 1.0f)
      h = side / aspect;
    else
      w = side * aspect;
  }
  const ImVec2 min(corner.x + (side - w) * 0.5f, corner.y + (side - h) * 0.5f);
  drawList->AddImage(texture, min, ImVec2(min.x + w, min.y + h));
}

// The error_code overload returns false for a missing or unreadable path instead of throwing.
bool IsDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

bool EscapePressed() {
  // A negative index means the backend has not mapped Escape. Repeat is off, so a held key fires
  // once.
  const int key = ImGui::GetKeyIndex(ImGuiKey_Escape);
  return key >= 0 && ImGui::IsKeyPressed(key, false);
}

}  // namespace

void FileBrowserDialog::Draw() {
  // Escape cancels, as the Cancel button does, unless one of the dialog's own popups is over it (that one
  // takes the key). Looked at before the popups are drawn, so a key that closes one does not close both.
  if (EscapePressed() && ImGui::GetTopMostPopupModal() == ImGui::GetCurrentWindow()) Finish("");
  // The browser's file name and search can change outside these fields (Select, navigation
  // clearing the name), so the buffers are refreshed each frame before the widgets read them.
  CopyToBuffer(browser_.FileName(), fileNameBuffer_, sizeof(fileNameBuffer_));
  CopyToBuffer(browser_.Search(), searchBuffer_, sizeof(searchBuffer_));
  DrawNavigationBar();
  DrawPanes();
  DrawFileRow();
  DrawEntryPopups();
  // A Finish anywhere this frame (Escape, buttons, double click, Enter) has cleared isOpen_. The
  // popup is closed here, inside its own BeginPopupModal.
  if (!isOpen_) ImGui::CloseCurrentPopup();
}

void FileBrowserDialog::DrawNavigationBar() {
  const ImVec2 size(kButtonSize, kButtonSize);
  const float alpha = ImGui::GetStyle().Alpha;
  const bool canBack = !browser_.BackHistory().empty();
  // With empty history the button is drawn at half alpha but can still be clicked. The call it
  // then makes, Back or Forward, has its result ignored.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, canBack ? alpha : alpha * 0.5f);
  const bool back = ImGui::ArrowButtonEx("##back", ImGuiDir_Left, size);
  ImGui::PopStyleVar();
  ImGui::SameLine();
  const bool canForward = !browser_.ForwardHistory().empty();
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, canForward ? alpha : alpha * 0.5f);
  const bool forward = ImGui::ArrowButtonEx("##forward", ImGuiDir_Right, size);
  ImGui::PopStyleVar();
  ImGui::SameLine();
  const bool up = ImGui::ArrowButtonEx("##up", ImGuiDir_Up, size);
  // The actions run after all three buttons are drawn, so this frame's dimming shows the history
  // from before the click.
  if (back) browser_.Back();
  if (forward) browser_.Forward();
  if (up) browser_.Up();

  ImGui::SameLine();
  // The path box takes what is left minus kSideWidth, but never less than 50 px. The star and the
  // search field fill the rest.
  DrawPathBox(std::max(ImGui::GetContentRegionAvail().x - kSideWidth, 50.0f));
  ImGui::SameLine();
  DrawFavouriteButton();
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-FLT_MIN);
  // Every edit re-filters the listing through SetSearch.
  if (ImGui::InputTextWithHint("##searchTB", "Search", searchBuffer_, sizeof(searchBuffer_))) {
    browser_.SetSearch(searchBuffer_);
  }
}

void FileBrowserDialog::DrawPathBox(float width) {
  // Edit mode: a text field replaces the breadcrumb until Enter is pressed or focus is lost.
  if (editingPath_) {
    ImGui::SetNextItemWidth(width);
    // focusPath_ is set only in the frame of the click, so focus is moved to the field once.
    if (focusPath_) ImGui::SetKeyboardFocusHere();
    const bool entered =
        ImGui::InputText("##pathbox_input", pathBuffer_, sizeof(pathBuffer_), ImGuiInputTextFlags_EnterReturnsTrue);
    if (entered) {
      std::string typed = pathBuffer_;
      // A relative name is appended to the current folder's path, except in a virtual folder.
      // Virtual folder names such as "This PC" pass unchanged.
      if (!DialogPath::IsVirtualFolder(typed) && !DialogPath::IsAbsolute(typed) && !browser_.InVirtualFolder()) {
        typed = browser_.CurrentDirectory() + typed;
      }
      const bool isFolder = DialogPath::IsVirtualFolder(typed) || IsDirectory(typed);
      // A path that is neither a virtual folder nor an existing directory falls back to the
      // current folder.
      browser_.Navigate(isFolder ? typed : browser_.CurrentDirectory(), true);
      editingPath_ = false;
    } else if (!focusPath_ && !ImGui::IsItemActive()) {
      editingPath_ = false;  // lost focus
    }
    focusPath_ = false;
    return;
  }

  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushStyleColor(ImGuiCol_ChildBg, style.Colors[ImGuiCol_FrameBg]);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(2.0f, 2.0f));
  ImGui::BeginChild("##pathbox", ImVec2(width, kButtonSize), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  const std::vector<std::string> segments = DialogPath::Segments(browser_.CurrentDirectory());
  const float arrowWidth = ImGui::GetFontSize() * 0.75f;
  const float buttonHeight = kButtonSize - 4.0f;
  // Leave leading segments off until the rest fits; the last one always shows.
  size_t first = segments.size() - 1;
  float used = ImGui::CalcTextSize(segments.back().c_str()).x + style.FramePadding.x * 2.0f;
  while (first > 0) {
    const float more = ImGui::CalcTextSize(segments[first - 1].c_str()).x + style.FramePadding.x * 2.0f + arrowWidth +
                       style.ItemSpacing.x * 2.0f;
    if (used + more > width - 4.0f) break;
    used += more;
    --first;
  }
  // The clicked folder is held here and navigated to only after the child window closes.
  // Navigating earlier would change the segments this loop is still drawing.
  std::string target;
  for (size_t i = first; i < segments.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // Every segment after the first gets an arrow whose popup lists the directories of that
    // segment's parent, its sibling folders.
    if (i > 0) {
      if (ImGui::ArrowButtonEx("##dir_dropdown", ImGuiDir_Right, ImVec2(arrowWidth, buttonHeight))) {
        ImGui::OpenPopup("##dir_dropdown_menu");
      }
      // The folders beside this segment, to jump across.
      if (ImGui::BeginPopup("##dir_dropdown_menu")) {
        const std::string parent = DialogPath::JoinSegments(segments, i - 1);
        // The folder is listed again every frame while the menu is open.
        for (const FileDialogEntry& entry : ListDirectory(parent)) {
          if (entry.isDirectory && ImGui::Selectable(entry.name.c_str())) target = entry.path;
        }
        ImGui::EndPopup();
      }
      ImGui::SameLine();
    }
    // JoinSegments(segments, i) builds the path up to and including segment i.
    if (ImGui::Button(segments[i].c_str(), ImVec2(0.0f, buttonHeight))) target = DialogPath::JoinSegments(segments, i);
    ImGui::SameLine();
    ImGui::PopID();
  }
  // A left click on the box's empty area, not on a segment or arrow, switches to edit mode with
  // the current path in the buffer.
  if (ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    editingPath_ = true;
    focusPath_ = true;
    std::snprintf(pathBuffer_, sizeof(pathBuffer_), "%s", browser_.CurrentDirectory().c_str());
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  if (!target.empty()) browser_.Navigate(target, true);
}

void FileBrowserDialog::DrawFavouriteButton() {
  const std::string& current = browser_.CurrentDirectory();
  const bool favourite = browser_.IsInQuickAccess(current);
  // An invisible button gives the hit area, and the star is drawn over it by hand. It is filled
  // when the current folder is in Quick Access.
  const bool clicked = ImGui::InvisibleButton("##dirfav", ImVec2(kButtonSize, kButtonSize));
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImU32 colour = ImGui::GetColorU32(ImGui::IsItemHovered() ? ImGuiCol_ButtonHovered : ImGuiCol_Text);
  DrawStar(ImGui::GetWindowDrawList(), ImVec2(min.x + kButtonSize * 0.5f, min.y + kButtonSize * 0.5f),
           kButtonSize * 0.4f, colour, favourite);
  if (!clicked) return;
  // A filled star removes the folder, but the fixed Quick Access entries stay. An outlined star
  // adds it, which fails for anything that is not an existing folder, such as a virtual folder.
  if (favourite) {
    browser_.RemoveQuickAccessFolder(current);
  } else {
    browser_.AddQuickAccessFolder(current);
  }
}

void FileBrowserDialog::DrawPanes() {
  // The file row's two lines below the panes, and the refusal's line when there is one.
  const float height = ImGui::GetContentRegionAvail().y - 2.0f * ImGui::GetFrameHeightWithSpacing() -
                       (refusal_.empty() ? 0.0f : ImGui::GetTextLineHeightWithSpacing());
  // When BeginTable returns false there is nothing to end, so the function returns at once.
  if (!ImGui::BeginTable("##table", 2, ImGuiTableFlags_Resizable | ImGuiTableFlags_BordersInnerV,
                         ImVec2(0.0f, height))) {
    return;
  }
  ImGui::TableSetupColumn("##tree", ImGuiTableColumnFlags_WidthFixed, kTreeWidth);
  ImGui::TableSetupColumn("##content", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::BeginChild("##treeContainer", ImVec2(0.0f, height));
  for (FileTreeNode& root : browser_.Roots()) DrawTreeNode(root);
  ImGui::EndChild();
  ImGui::TableSetColumnIndex(1);
  // While Ctrl is held the wheel zooms instead of scrolling. The child ignores the wheel, and
  // DrawContent reads it.
  const bool zooming = ImGui::GetIO().KeyCtrl;
  ImGui::BeginChild("##contentContainer", ImVec2(0.0f, height), false,
                    zooming ? ImGuiWindowFlags_NoScrollWithMouse : 0);
  DrawContent();
  ImGui::EndChild();
  ImGui::EndTable();
}

void FileBrowserDialog::DrawTreeNode(FileTreeNode& node) {
  ImGui::PushID(node.path.c_str());
  ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_OpenOnDoubleClick;
  // A node already listed with no sub-directories loses its arrow. An unlisted node keeps one so
  // it can be opened and listed.
  if (node.read && node.children.empty()) flags |= ImGuiTreeNodeFlags_Leaf;
  const bool open = ImGui::TreeNodeEx("##node", flags);
  ImGui::SameLine();
  const float iconSize = ImGui::GetFontSize();
  const FileIconKind kind = node.isVolume ? FileIconKind::Drive : FileIconKind::Folder;
  if (ImTextureID icon = IconTexture(kind)) {
    ImGui::Image(icon, ImVec2(iconSize, iconSize));
  } else {
    ImGui::Dummy(ImVec2(iconSize, iconSize));
  }
  ImGui::SameLine();
  const std::string label = DialogPath::DisplayName(node.path);
  // Highlighted when the node is the current folder. DontClosePopups keeps the modal open on
  // click.
  const bool clicked =
      ImGui::Selectable(label.c_str(), node.path == browser_.CurrentDirectory(), ImGuiSelectableFlags_DontClosePopups);
  if (open) {
    // Expand lists the children only on the first open; later frames draw the stored ones.
    browser_.Expand(node);
    for (FileTreeNode& child : node.children) DrawTreeNode(child);
    ImGui::TreePop();
  }
  ImGui::PopID();
  if (clicked) browser_.Navigate(node.path, true);
}

void FileBrowserDialog::DrawContent() {
  // Thumbnails are collected and made into textures before any tile is drawn, so this frame's grid
  // can use them. CollectThumbnails also advances the frame count that decides which thumbnails
  // count as recently shown.
  browser_.CollectThumbnails();
  browser_.CreatePendingTextures();
  const ImGuiIO& io = ImGui::GetIO();
  if (io.KeyCtrl && io.MouseWheel != 0.0f && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
    // Each wheel step adds its delta to the zoom, clamped by SetZoom to 1 ... 25. For example,
    // zoom 1 plus one step gives 2, which switches to the grid, and reaching 5 starts the
    // thumbnail worker.
    browser_.SetZoom(browser_.Zoom() + io.MouseWheel);
  }

  int clicked = -1;
  hoveredEntry_ = -1;
  // Only zoom exactly 1 shows the column list; any other value shows the icon grid.
  if (browser_.Zoom() == 1.0f) {
    DrawList(clicked);
  } else {
    DrawGrid(clicked);
  }

  // The context menu acts on the entry that was under the mouse when the right button went down.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
    contextEntry_ = hoveredEntry_;
  }
  if (ImGui::BeginPopupContextWindow("##dir_context")) {
    // "Quick Access" and "This PC" are no folders: nothing is made or removed there.
    const bool real = !browser_.InVirtualFolder();
    if (ImGui::MenuItem("New file", nullptr, false, real)) popupToOpen_ = EntryPopup::NewFile;
    if (ImGui::MenuItem("New directory", nullptr, false, real)) popupToOpen_ = EntryPopup::NewDirectory;
    // contextEntry_ can be stale after a navigation since the menu opened, so it is checked
    // against the current list.
    if (contextEntry_ >= 0 && static_cast<size_t>(contextEntry_) < browser_.Entries().size() &&
        ImGui::MenuItem("Delete", nullptr, false, real)) {
      popupToOpen_ = EntryPopup::Delete;
      deleteIndex_ = static_cast<size_t>(contextEntry_);
      // The path is kept so the confirmation popup can check that the index still names the same
      // entry.
      deletePath_ = browser_.Entries()[deleteIndex_].path;
    }
    ImGui::EndPopup();
  }

  // Entries change under a navigation, so clicks take effect after the loop that drew them.
  if (clicked < 0) return;
  const FileDialogEntry& entry = browser_.Entries()[static_cast<size_t>(clicked)];
  // A double click opens a folder, or finishes with a file's name, resolved from the current
  // folder. A refusal beeps.
  if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    if (entry.isDirectory) {
      browser_.Navigate(entry.path, true);
    } else if (!Finish(entry.name)) {
      Beep();
    }
  } else {
    // A single click on a folder selects nothing, because Select ignores directories.
    browser_.Select(static_cast<size_t>(clicked));
  }
}

void FileBrowserDialog::DrawList(int& clicked) {
  const ImGuiTableFlags flags = ImGuiTableFlags_Sortable | ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                ImGuiTableFlags_ScrollY | ImGuiTableFlags_BordersInnerV;
  if (!ImGui::BeginTable("##contentTable", 3, flags)) return;
  // The table's first sort is the one kept from the last request.
  auto sortFlags = [&](int column) {
    ImGuiTableColumnFlags f = browser_.SortDirection() == 1 ? ImGuiTableColumnFlags_PreferSortAscending
                                                            : ImGuiTableColumnFlags_PreferSortDescending;
    if (column == browser_.SortColumn()) f |= ImGuiTableColumnFlags_DefaultSort;
    return f;
  };
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn("Name##filename", ImGuiTableColumnFlags_WidthStretch | sortFlags(SortByName));
  ImGui::TableSetupColumn("Date modified##filedate", ImGuiTableColumnFlags_WidthFixed | sortFlags(SortByDate));
  ImGui::TableSetupColumn("Size##filesize", ImGuiTableColumnFlags_WidthFixed | sortFlags(SortBySize));
  ImGui::TableHeadersRow();
  // SpecsDirty is set when a header is clicked. Direction 2 is descending, from SetSort's "else".
  // For example, clicking Size ascending calls SetSort(2, 1), which re-sorts the entries in place.
  if (ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs(); specs && specs->SpecsDirty) {
    if (specs->SpecsCount > 0) {
      const ImGuiTableColumnSortSpecs& spec = specs->Specs[0];
      browser_.SetSort(spec.ColumnIndex, spec.SortDirection == ImGuiSortDirection_Ascending ? 1 : 2);
    }
    specs->SpecsDirty = false;
  }

  const std::vector<FileDialogEntry>& entries = browser_.Entries();
  const float iconSize = ImGui::GetFontSize() + 3.0f;
  ImGuiListClipper clipper;
  // The clipper draws only the rows in view. The list never calls ThumbnailShown, so it requests
  // no thumbnails.
  clipper.Begin(static_cast<int>(entries.size()));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const FileDialogEntry& entry = entries[static_cast<size_t>(i)];
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      if (ImTextureID icon = IconTexture(IconKindOf(entry))) {
        ImGui::Image(icon, ImVec2(iconSize, iconSize));
      } else {
        ImGui::Dummy(ImVec2(iconSize, iconSize));
      }
      ImGui::SameLine();
      const bool selected = !entry.isDirectory && entry.path == browser_.Selection();
      // SpanAllColumns makes the whole row the hit area, and AllowDoubleClick lets DrawContent see
      // the second click.
      if (ImGui::Selectable(entry.name.c_str(), selected,
                            ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                                ImGuiSelectableFlags_DontClosePopups)) {
        clicked = i;
      }
      if (ImGui::IsItemHovered()) hoveredEntry_ = i;
      ImGui::TableSetColumnIndex(1);
      ImGui::TextUnformatted(FormatDate(entry.lastWrite).c_str());
      ImGui::TableSetColumnIndex(2);
      // Sizes show in KiB with three decimals; for example, 1536 bytes shows as 1.500 KiB.
      ImGui::Text("%.3f KiB", static_cast<double>(entry.size) / 1024.0);
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
}

void FileBrowserDialog::DrawGrid(int& clicked) {
  const std::vector<FileDialogEntry>& entries = browser_.Entries();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float lineHeight = ImGui::GetTextLineHeight();
  // Gives the browser the font's line height, so ThumbnailSide leaves room for the name under the
  // picture.
  browser_.SetGridTextHeight(lineHeight);
  const float tile = FileBrowser::GridTileSide(browser_.Zoom());
  // Thumbnails are made at this size, so each texel lands on one pixel.
  const float picture = static_cast<float>(browser_.ThumbnailSide());
  // For example, 500 px wide, zoom 2 (tile 64) and spacing 8 give 508 / 72, so 7 tiles a row. A
  // window narrower than one tile still gets 1.
  const int perRow = std::max(
      1, static_cast<int>((ImGui::GetContentRegionAvail().x + style.ItemSpacing.x) / (tile + style.ItemSpacing.x)));
  ImDrawList* drawList = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < entries.size(); ++i) {
    const FileDialogEntry& entry = entries[i];
    // Each index that is a multiple of perRow starts a new line; the others stay on the same line.
    if (i % static_cast<size_t>(perRow) != 0) ImGui::SameLine();
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    const bool selected = !entry.isDirectory && entry.path == browser_.Selection();
    if (ImGui::Selectable("##tile", selected,
                          ImGuiSelectableFlags_AllowDoubleClick | ImGuiSelectableFlags_DontClosePopups,
                          ImVec2(tile, tile))) {
      clicked = static_cast<int>(i);
    }
    if (ImGui::IsItemHovered()) hoveredEntry_ = static_cast<int>(i);
    // Only visible tiles report as shown. That asks for their thumbnail and marks it as used this
    // frame, so off-screen ones are the first evicted.
    if (ImGui::IsItemVisible()) {
      browser_.ThumbnailShown(i);
      // The picture square is centred horizontally in the tile, 2 px below its top.
      const ImVec2 pictureCorner(corner.x + (tile - picture) * 0.5f, corner.y + 2.0f);
      if (entry.thumbnail) {
        DrawFitted(drawList, entry.thumbnail, pictureCorner, picture, entry.pendingWidth, entry.pendingHeight);
      } else {
        // Without a thumbnail, the kind's icon fills the square at 1:1. A null icon draws nothing.
        DrawFitted(drawList, IconTexture(IconKindOf(entry)), pictureCorner, picture, 1, 1);
      }
      // The name goes on the tile's last line, clipped to the tile. A name wider than the tile
      // starts at its left edge and is cut.
      const ImVec2 textMin(corner.x, corner.y + tile - lineHeight);
      drawList->PushClipRect(textMin, ImVec2(corner.x + tile, corner.y + tile), true);
      const float textWidth = ImGui::CalcTextSize(entry.name.c_str()).x;
      drawList->AddText(ImVec2(corner.x + std::max(0.0f, (tile - textWidth) * 0.5f), textMin.y),
                        ImGui::GetColorU32(ImGuiCol_Text), entry.name.c_str());
      drawList->PopClipRect();
    }
    ImGui::PopID();
  }
}

void FileBrowserDialog::DrawFileRow() {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("File name:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - kSideWidth, 50.0f));
  const bool entered = ImGui::InputTextWithHint("##file_input", "Filename", fileNameBuffer_, sizeof(fileNameBuffer_),
                                                ImGuiInputTextFlags_EnterReturnsTrue);
  // Copied back every frame so typing reaches the browser. The CopyToBuffer at the top of Draw
  // then finds equal text and leaves the buffer alone.
  if (browser_.FileName() != fileNameBuffer_) browser_.SetFileName(fileNameBuffer_);
  // Enter with an empty field calls Finish(""), ending the request without a file, whereas Open
  // beeps on an empty name.
  if (entered && !Finish(std::string(fileNameBuffer_))) Beep();
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-FLT_MIN);
  int selected = browser_.SelectedFilter();
  if (ImGui::Combo("##filter", &selected, comboItems_.c_str())) browser_.SelectFilter(selected);

  const float buttonWidth = 80.0f;
  // Right-aligns the two 80 px buttons. When the row is too narrow they stay where the cursor is.
  const float right = ImGui::GetContentRegionAvail().x - 2.0f * buttonWidth - ImGui::GetStyle().ItemSpacing.x;
  if (right > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + right);
  if (ImGui::Button("Open", ImVec2(buttonWidth, 0.0f))) {
    const std::string name = fileNameBuffer_;
    if (name.empty() || !Finish(name)) Beep();
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(buttonWidth, 0.0f))) Finish("");
  // The refusal stays until the next Finish clears it. DrawPanes reserved a line for it.
  if (!refusal_.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.3f, 0.3f, 1.0f));
    ImGui::TextWrapped("%s", refusal_.c_str());
    ImGui::PopStyleColor();
  }
}

void FileBrowserDialog::DrawEntryPopups() {
  // OpenPopup's ID depends on the ID stack in use. Opening here, rather than inside the context
  // menu, makes the IDs match the BeginPopupModal calls below.
  switch (popupToOpen_) {
    case EntryPopup::Delete: ImGui::OpenPopup("Are you sure?##delete"); break;
    case EntryPopup::NewFile: ImGui::OpenPopup("Enter file name##newfile"); break;
    case EntryPopup::NewDirectory: ImGui::OpenPopup("Enter directory name##newdir"); break;
    case EntryPopup::None: break;
  }
  // Cleared so each request opens its popup only once.
  popupToOpen_ = EntryPopup::None;

  if (ImGui::BeginPopupModal("Are you sure?##delete", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    const std::vector<FileDialogEntry>& entries = browser_.Entries();
    // The entry must still be the one the menu was opened on.
    if (deleteIndex_ >= entries.size() || entries[deleteIndex_].path != deletePath_) {
      ImGui::CloseCurrentPopup();
    } else {
      ImGui::Text("Are you sure you want to delete %s?", entries[deleteIndex_].name.c_str());
      if (ImGui::Button("Yes")) {
        // DeleteEntry lists the folder again and beeps on failure. The popup closes either way.
        DeleteEntry(deleteIndex_);
        ImGui::CloseCurrentPopup();
      }
      ImGui::SameLine();
      // This modal is on top, so Draw's Escape check did not fire; Escape closes only this popup.
      if (ImGui::Button("No") || EscapePressed()) ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }

  // One loop serves both creation popups; only the ID and the directory flag differ.
  for (const bool directory : {false, true}) {
    const char* id = directory ? "Enter directory name##newdir" : "Enter file name##newfile";
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) continue;
    ImGui::SetNextItemWidth(250.0f);
    ImGui::InputText("##newfilename", newNameBuffer_, sizeof(newNameBuffer_));
    // On failure the popup stays open with the typed name, and CreateEntry has already beeped.
    if (ImGui::Button("OK") && CreateEntry(newNameBuffer_, directory)) {
      newNameBuffer_[0] = '\0';
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel") || EscapePressed()) {
      // The buffer is cleared so the next creation popup starts empty.
      newNameBuffer_[0] = '\0';
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
}

}  // namespace vorn
