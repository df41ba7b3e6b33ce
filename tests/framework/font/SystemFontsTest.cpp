// System font enumeration: gathering files by extension, counting faces, broken files, missing folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "FontTestSupport.h"
#include "framework/font/FontRegistry.h"
#include "framework/font/SystemFonts.h"

namespace vorn {
namespace {

using test::LogCapture;

TEST(SystemFontsTest, EnumeratesEveryFaceAndSkipsWhatIsNoFont) {
  test::ScratchFolder folder;
  const std::string dir = folder.Path();
  std::vector<uint8_t> noto = test::ReadFile(test::kNotoSans);
  test::WriteFile(dir + "NotoSans-Regular.ttf", noto);
  test::WriteFile(dir + "three.ttc", test::MakeCollection(noto, 3));
  std::filesystem::create_directory(dir + "nested");
  test::WriteFile(dir + "nested/dejavu.otf", test::ReadFile(test::kDejaVuSans));
  // Filler bytes under a .ttf name. The extension gets the file gathered, and it is dropped only
  // when its face count cannot be read.
  std::vector<uint8_t> junk(2000, 0x11);
  test::WriteFile(dir + "broken.ttf", junk);
  test::WriteFile(dir + "readme.txt", noto);  // a font's bytes, but not a font file's name
  // Only the first eight bytes of a real font, under a collection name. Like broken.ttf, it passes
  // gathering and fails the face query.
  test::WriteFile(dir + "cut.otc", std::vector<uint8_t>(noto.begin(), noto.begin() + 8));
  // A folder that does not exist comes first, so the test shows that enumeration logs it and goes
  // on to the next folder instead of stopping.
  const std::string missing = dir + "missing/";

  LogCapture log;
  std::vector<SystemFontFace> faces = SystemFonts::Enumerate({missing, dir});

  struct Expected {
    std::string file;
    int32_t index;
    std::string family;
    std::string style;
  };
  // Paths are relative to dir, which shows that gathering descends into subfolders. Each face of
  // the collection is listed by its index, and every index reads the same family and style,
  // because the collection repeats one font.
  const Expected expected[] = {{"NotoSans-Regular.ttf", 0, "Noto Sans", "Regular"},
                               {"three.ttc", 0, "Noto Sans", "Regular"},
                               {"three.ttc", 1, "Noto Sans", "Regular"},
                               {"three.ttc", 2, "Noto Sans", "Regular"},
                               {"nested/dejavu.otf", 0, "DejaVu Sans", "Book"}};
  // An exact count proves that broken.ttf, cut.otc and readme.txt add no faces at all.
  ASSERT_EQ(faces.size(), std::size(expected));
  for (const Expected& e : expected) {
    // Faces are matched by path and face index rather than by position, so the test does not
    // depend on the order the folders are walked in.
    auto found = std::find_if(faces.begin(), faces.end(), [&](const SystemFontFace& f) {
      return f.path == dir + e.file && f.faceIndex == e.index;
    });
    ASSERT_NE(found, faces.end()) << e.file << " " << e.index;
    EXPECT_EQ(found->family, e.family);
    EXPECT_EQ(found->style, e.style);
  }

  EXPECT_TRUE(log.Contains(LogInfo, "No fonts found in '" + missing + "'."));
  // This count of 5 includes the two unreadable files, because gathering judges files only by
  // their extension.
  EXPECT_TRUE(log.Contains(LogInfo, "5 fonts found in '" + dir + "'."));
  EXPECT_TRUE(log.Contains(LogInfo, "Done gathering font files, 5 files were viable."));
  EXPECT_TRUE(log.Contains(LogInfo, "Successfully opened FreeType library."));
  for (const char* bad : {"broken.ttf", "cut.otc"})
    EXPECT_TRUE(log.Contains(LogWarning,
                             std::string("Failed querying number of faces from '") + dir + bad + "', ignoring file."))
        << bad;
  // The two counts come from different steps: 5 faces read from the three readable files, and 5
  // fonts gathered by extension.
  EXPECT_TRUE(log.Contains(LogInfo, "Done enumerating fonts, we've found a total of 5 faces in 5 fonts."));
}

TEST(SystemFontsTest, GatheringIsIndentedInsideEnumeration) {
  test::ScratchFolder folder;
  LogCapture log;
  SystemFonts::Enumerate({folder.Path()});
  // The entries are copied once, so every lookup below searches the same snapshot.
  const std::vector<LoggedLine> entries = log.Entries();
  // Only the indentation, read back as depth, tells the nesting apart.
  auto depthOf = [&](std::string_view message) -> unsigned {
    for (const LoggedLine& entry : entries)
      if (entry.level == LogInfo && entry.message == message) return entry.depth;
    ADD_FAILURE() << "missing: " << message;
    return 0;
  };
  // The depths are compared relative to the outer message, so the test holds whatever depth the
  // capture starts at.
  const unsigned outer = depthOf("Enumerating system fonts");
  EXPECT_EQ(depthOf("Gathering system font files."), outer + 1);
  // The empty folder's message sits one level under gathering, which makes it two levels under
  // enumeration.
  EXPECT_EQ(depthOf("No fonts found in '" + folder.Path() + "'."), outer + 2);
  EXPECT_EQ(depthOf("Done gathering font files, 0 files were viable."), outer + 1);
  EXPECT_EQ(depthOf("Done enumerating fonts, we've found a total of 0 faces in 0 fonts."), outer);
}

// A program that draws no text (a check run) never pays for opening every font file: the registry enumerates
// its folders the first time someone asks for the faces, and only then.
TEST(SystemFontsTest, TheRegistryEnumeratesItsFoldersOnlyWhenFirstAsked) {
  test::ScratchFolder folder;
  LogCapture log;
  test::FakePageSink sink;
  FontRegistry registry(sink, {folder.Path()});
  // Counts the entries at any level whose message is exactly the enumeration header, one per run
  // of enumeration.
  auto enumerations = [&] {
    size_t count = 0;
    for (const LoggedLine& entry : log.Entries()) count += entry.message == "Enumerating system fonts" ? 1 : 0;
    return count;
  };
  // Constructing the registry must not enumerate.
  EXPECT_EQ(enumerations(), 0u);
  EXPECT_TRUE(registry.SystemFaces().empty());
  // The folder is empty, so the list is empty both times; the count staying at 1 shows that an
  // empty result is also kept and not enumerated again.
  EXPECT_TRUE(registry.SystemFaces().empty());
  EXPECT_EQ(enumerations(), 1u);
}

TEST(SystemFontsTest, RegistryFindsTheInstalledNotoFonts) {
  // Runs against the machine's real font folders, so the Noto file at test::kNotoSans must be
  // installed there.
  std::vector<std::string> directories = SystemFonts::Directories();
  ASSERT_FALSE(directories.empty());
  EXPECT_EQ(directories[0], "/usr/share/fonts/");
  // Each folder ends in a slash, because face paths are built by appending file names to it (the
  // first test compares against dir + file).
  EXPECT_TRUE(
      std::all_of(directories.begin(), directories.end(), [](const std::string& d) { return d.ends_with('/'); }));

  test::FakePageSink sink;
  FontRegistry registry(sink);
  const std::vector<SystemFontFace>& faces = registry.SystemFaces();
  auto noto =
      std::find_if(faces.begin(), faces.end(), [](const SystemFontFace& f) { return f.path == test::kNotoSans; });
  ASSERT_NE(noto, faces.end());
  EXPECT_EQ(noto->faceIndex, 0);
  EXPECT_EQ(noto->family, "Noto Sans");
  EXPECT_EQ(noto->style, "Regular");
  // Every enumerated face comes from one of the four font extensions, whatever else the system
  // folders hold.
  EXPECT_TRUE(std::all_of(faces.begin(), faces.end(), [](const SystemFontFace& f) {
    return f.path.ends_with(".ttf") || f.path.ends_with(".ttc") || f.path.ends_with(".otf") || f.path.ends_with(".otc");
  }));
}

}  // namespace
}  // namespace vorn
