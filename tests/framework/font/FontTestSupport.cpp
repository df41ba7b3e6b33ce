// Font test helpers.
#include "FontTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vorn::test {

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector, which the
// tests check for.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

uint32_t Read32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

std::vector<uint8_t> MakeCollection(std::span<const uint8_t> font, uint32_t faces) {
  // Header: tag, version 1.0, face count, one offset per face; then the font with its table offsets moved.
  const uint32_t header = 12 + 4 * faces;
  std::vector<uint8_t> out(header, 0);
  out[0] = 't', out[1] = 't', out[2] = 'c', out[3] = 'f';
  Put32(out, 4, 0x00010000);
  Put32(out, 8, faces);
  for (uint32_t i = 0; i < faces; ++i) Put32(out, 12 + 4 * i, header);
  out.insert(out.end(), font.begin(), font.end());
  // numTables, the big-endian 16-bit count at offset 4 of the font's offset table.
  const uint32_t tables = uint32_t{font[4]} << 8 | font[5];
  for (uint32_t t = 0; t < tables; ++t) {
    // Table records are 16 bytes each from offset 12, with the offset field at +8. Each offset
    // grows by the header size because the font now starts there; for example, 2 faces give a
    // 20-byte header.
    size_t record = header + 12 + 16 * t;
    Put32(out, record + 8, Read32(font, 12 + 16 * t + 8) + header);
  }
  return out;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kavrin-font-XXXXXX").string();
  // mkdtemp replaces the XXXXXX; on failure the path stays empty and the destructor removes
  // nothing.
  char* made = mkdtemp(pattern.data());
  path_ = made ? std::string(made) + "/" : std::string();
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::span<uint8_t> FakePageSink::AcquireStaging(uint64_t bytes) {
  if (failStaging) return {};
  // Refilled on every acquire, so bytes the atlas leaves unwritten show up as stray bytes in page
  // checks.
  staging.assign(static_cast<size_t>(bytes), 0xCD);
  return staging;
}

Handle FakePageSink::UploadPage(uint32_t width, uint32_t height) {
  if (failUpload) return Handle();
  ++uploads;
  auto page = std::make_unique<Page>();
  page->width = width;
  page->height = height;
  // The page keeps a copy of staging as it stood at upload.
  page->pixels = staging;
  return pages.Insert(std::move(page));
}

PixelRect RectOf(const Glyph& glyph, uint32_t width, uint32_t height) {
  // Texture coordinates times page size, rounded to the nearest pixel: u 0.25 on a 64-wide page
  // gives 16.
  auto at = [](float t, uint32_t size) { return static_cast<uint32_t>(std::lround(t * static_cast<float>(size))); };
  return {at(glyph.uMin, width), at(glyph.vMin, height), at(glyph.uMax, width), at(glyph.vMax, height)};
}

}  // namespace vorn::test
