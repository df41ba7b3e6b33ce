// Shared by the font tests: a fake page sink, a log capture, font files and a scratch folder.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vulkan/handles/HandleTable.h"
#include "framework/font/AtlasPageSink.h"
#include "framework/font/Glyph.h"
#include "platform/Log.h"
#include "tests/support/LogCapture.h"

namespace vorn::test {

inline constexpr const char* kNotoSans = KAVRIN_DEFAULT_FONT_FILE;
// fonts-dejavu-core: has a kerning table, unlike Noto Sans.
inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// fonts-noto-core: has no U+FFFD.
inline constexpr const char* kNotoMusic = "/usr/share/fonts/truetype/noto/NotoMusic-Regular.ttf";

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::span<const uint8_t> bytes);
// A font collection whose faces all share the single font's tables.
std::vector<uint8_t> MakeCollection(std::span<const uint8_t> font, uint32_t faces);

// A fresh folder under the temporary folder, removed with its contents at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  // Ends with "/".
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Pages as an uploaded image would hold them; staging starts full of junk like reused memory would.
class FakePageSink : public AtlasPageSink {
 public:
  struct Page {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
  };

  std::span<uint8_t> AcquireStaging(uint64_t bytes) override;
  Handle UploadPage(uint32_t width, uint32_t height) override;
  const void* Device() const override { return device; }

  const Page* Find(const Handle& image) const { return pages.Lookup(image); }

  bool failStaging = false;
  bool failUpload = false;
  int uploads = 0;
  const void* device = this;
  std::vector<uint8_t> staging;
  HandleTable<Page, Handle> pages;
};

// The shared log capture, under the name these tests use.
using LogCapture = vorn::LogCapture;

// The glyph's rectangle on the page, from its texture coordinates.
struct PixelRect {
  uint32_t x0, y0, x1, y1;
};
PixelRect RectOf(const Glyph& glyph, uint32_t width, uint32_t height);

}  // namespace vorn::test
