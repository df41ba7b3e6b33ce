// Draws the file browser dialog's icons into pixels.
#include "dialog/FileTypeIcons.h"

#include "dialog/DialogPaths.h"

namespace vorn {

namespace {

class Canvas {
 public:
  // 32 × 32 × 4 = 4096 bytes, all zero, so an undrawn pixel is kClear (transparent).
  Canvas() : pixels_(static_cast<size_t>(kFileIconSize * kFileIconSize * 4), 0) {}

  // Fills [x0, x1) × [y0, y1).
  void Fill(int x0, int y0, int x1, int y1, uint32_t rgba) {
    // An empty or inverted range draws nothing, and pixels off the canvas are dropped by Put.
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) Put(x, y, rgba);
    }
  }
  // A filled rectangle with a one-pixel edge of another colour.
  void Box(int x0, int y0, int x1, int y1, uint32_t inside, uint32_t edge) {
    Fill(x0, y0, x1, y1, edge);
    // A box narrower than 3 pixels has an empty inner fill and shows only its edge colour.
    Fill(x0 + 1, y0 + 1, x1 - 1, y1 - 1, inside);
  }
  void Put(int x, int y, uint32_t rgba) {
    if (x < 0 || y < 0 || x >= kFileIconSize || y >= kFileIconSize) return;
    uint8_t* p = &pixels_[static_cast<size_t>((y * kFileIconSize + x) * 4)];
    // The colour is packed as 0xRRGGBBAA and written as bytes R, G, B, A, whatever the host's byte
    // order.
    p[0] = static_cast<uint8_t>(rgba >> 24);
    p[1] = static_cast<uint8_t>(rgba >> 16);
    p[2] = static_cast<uint8_t>(rgba >> 8);
    p[3] = static_cast<uint8_t>(rgba);
  }
  std::vector<uint8_t> Take() { return std::move(pixels_); }

 private:
  std::vector<uint8_t> pixels_;
};

using C = FileIconColours;

// A sheet of paper with its top-right corner folded.
void Page(Canvas& canvas) {
  canvas.Box(6, 2, 26, 30, C::kPage, C::kPageEdge);
  // Column 20+i is cleared from row 2 down to row 2+i and gets an edge pixel there: a diagonal
  // from (20,2) to (25,7) with transparency above it.
  for (int i = 0; i < 6; ++i) {
    canvas.Fill(26 - 6 + i, 2, 26, 2 + i + 1, C::kClear);
    canvas.Put(26 - 6 + i, 2 + i, C::kPageEdge);
  }
}

}  // namespace

FileIconKind IconKindOf(const std::string& path, bool isDirectory, bool isVolume) {
  if (isVolume) return FileIconKind::Drive;
  if (isDirectory) return FileIconKind::Folder;
  // The extension is lower-cased, so "PHOTO.PNG" gets the picture icon even though the dialog's
  // filters compare case-sensitively.
  const std::string extension = DialogPath::ToLowerAscii(DialogPath::Extension(DialogPath::DisplayName(path)));
  // ".psd" gets the picture icon here but is not accepted by ThumbnailLoader::IsThumbnailFile, so
  // such files show this icon without a thumbnail.
  if (extension == ".png" || extension == ".tga" || extension == ".bmp" || extension == ".jpg" ||
      extension == ".jpeg" || extension == ".psd") {
    return FileIconKind::Image;
  }
  if (extension == ".so") return FileIconKind::Plugin;
  return FileIconKind::File;
}

FileIconKind IconKindOf(const FileDialogEntry& entry) {
  return IconKindOf(entry.path, entry.isDirectory, entry.isVolume);
}

std::vector<uint8_t> DrawFileIcon(FileIconKind kind) {
  Canvas canvas;
  switch (kind) {
    case FileIconKind::Folder:
      // The body is drawn next, from row 8, so it covers the lower rows of the tab.
      canvas.Box(2, 5, 14, 10, C::kFolder, C::kFolderEdge);  // the tab
      canvas.Box(2, 8, 30, 27, C::kFolder, C::kFolderEdge);
      break;
    case FileIconKind::File:
      Page(canvas);
      // Lines are drawn at rows 10, 14, 18 and 22.
      for (int y = 10; y < 26; y += 4) canvas.Fill(9, y, 23, y + 1, C::kPageEdge);  // lines of text
      break;
    case FileIconKind::Image:
      Page(canvas);
      canvas.Fill(9, 9, 23, 23, C::kSky);
      // Row r spans x from 16-r to 16+r at y 16+r: a triangle whose tip is at (16,16) and which is
      // 13 pixels wide at row 22, inside the sky square.
      for (int row = 0; row < 7; ++row) canvas.Fill(16 - row, 16 + row, 16 + row + 1, 17 + row, C::kHill);
      break;
    case FileIconKind::Plugin:
      Page(canvas);
      canvas.Fill(10, 11, 22, 23, C::kPlugin);
      canvas.Fill(14, 8, 18, 11, C::kPlugin);  // the puzzle piece's knob
      break;
    case FileIconKind::Drive:
      canvas.Box(2, 10, 30, 23, C::kDrive, C::kPageEdge);
      canvas.Fill(23, 18, 26, 20, C::kLight);
      break;
  }
  return canvas.Take();
}

}  // namespace vorn
