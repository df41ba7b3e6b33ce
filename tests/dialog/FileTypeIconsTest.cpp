// The built-in icons: each kind's pixels at chosen points, and which kind each entry gets.
#include <gtest/gtest.h>

#include "dialog/FileTypeIcons.h"

namespace vorn {
namespace {

// Reads the four bytes of pixel (x, y) at offset (y * kFileIconSize + x) * 4 and packs them with
// red in the high byte, so the result compares directly with the FileIconColours constants.
uint32_t PixelAt(const std::vector<uint8_t>& pixels, int x, int y) {
  const uint8_t* p = &pixels[static_cast<size_t>((y * kFileIconSize + x) * 4)];
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// One expected colour at one coordinate of the icon.
struct Point {
  int x;
  int y;
  uint32_t rgba;
};

struct IconCase {
  const char* name;
  FileIconKind kind;
  std::vector<Point> points;
};

void PrintTo(const IconCase& c, std::ostream* os) { *os << c.name; }

class DialogIconTest : public ::testing::TestWithParam<IconCase> {};

TEST_P(DialogIconTest, DrawsItsShape) {
  const IconCase& c = GetParam();
  const std::vector<uint8_t> pixels = DrawFileIcon(c.kind);
  // This is an assert rather than an expect, so PixelAt never reads past a buffer of the wrong
  // size.
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kFileIconSize * kFileIconSize * 4));
  for (const Point& p : c.points) {
    EXPECT_EQ(PixelAt(pixels, p.x, p.y), p.rgba) << "at " << p.x << "," << p.y;
  }
}

using C = FileIconColours;
// Each case samples a few points inside the shape, on its edges and in the clear background,
// rather than whole images.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DialogIconTest,
    ::testing::Values(IconCase{"Folder",
                               FileIconKind::Folder,
                               {{0, 0, C::kClear},
                                {16, 18, C::kFolder},
                                {2, 20, C::kFolderEdge},
                                {8, 6, C::kFolder},
                                {20, 6, C::kClear},
                                {16, 30, C::kClear}}},
                      IconCase{"File",
                               FileIconKind::File,
                               {{0, 0, C::kClear},
                                {16, 12, C::kPage},
                                {16, 10, C::kPageEdge},
                                {6, 16, C::kPageEdge},
                                {25, 3, C::kClear},
                                {20, 2, C::kPageEdge}}},
                      IconCase{"Image",
                               FileIconKind::Image,
                               {{12, 10, C::kSky}, {16, 20, C::kHill}, {7, 16, C::kPage}, {25, 3, C::kClear}}},
                      IconCase{"Plugin",
                               FileIconKind::Plugin,
                               {{16, 16, C::kPlugin}, {16, 9, C::kPlugin}, {11, 9, C::kPage}, {31, 31, C::kClear}}},
                      IconCase{"Drive",
                               FileIconKind::Drive,
                               {{10, 15, C::kDrive}, {24, 19, C::kLight}, {2, 10, C::kPageEdge}, {16, 5, C::kClear}}}),
    [](const ::testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

// A volume flag wins over a directory (/media/usb/ is a Drive), and a directory wins over its
// extension (pics.png/ is a Folder). Image extensions match regardless of case (.JPG), and only
// the last extension counts, so libfx.so.1 is a plain File.
TEST(DialogIconKindTest, FollowsWhatTheEntryIs) {
  struct Case {
    const char* path;
    bool directory;
    bool volume;
    FileIconKind kind;
  } cases[] = {
      {"/a/b/", true, false, FileIconKind::Folder},        {"/media/usb/", true, true, FileIconKind::Drive},
      {"/a/photo.JPG", false, false, FileIconKind::Image}, {"/a/layers.psd", false, false, FileIconKind::Image},
      {"/a/libfx.so", false, false, FileIconKind::Plugin}, {"/a/libfx.so.1", false, false, FileIconKind::File},
      {"/a/README", false, false, FileIconKind::File},     {"/a/pics.png/", true, false, FileIconKind::Folder},
  };
  for (const Case& c : cases) EXPECT_EQ(IconKindOf(c.path, c.directory, c.volume), c.kind) << c.path;
}

}  // namespace
}  // namespace vorn
