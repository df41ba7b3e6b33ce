// Printable ASCII at 16 px: rasterising the glyphs, packing them, and a whole atlas build with its page copy.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "vulkan/handles/HandleTable.h"
#include "framework/font/AtlasPacker.h"
#include "framework/font/EmbeddedFont.h"
#include "framework/font/Font.h"
#include "framework/font/GlyphAtlas.h"

namespace {

using namespace vorn;

constexpr int32_t kPixels = 16;

std::unique_ptr<Font> OpenDefault() {
  std::span<const uint8_t> bytes = EmbeddedDefaultFont();
  return Font::OpenMemory(bytes.data(), bytes.size(), kPixels);
}

// Keeps only the latest page, as the engine would once frames have let go of the old one.
class MemorySink : public AtlasPageSink {
 public:
  std::span<uint8_t> AcquireStaging(uint64_t bytes) override {
    staging_.resize(static_cast<size_t>(bytes));
    return staging_;
  }
  Handle UploadPage(uint32_t, uint32_t) override {
    if (last_.IsValid()) pages_.Erase(last_);
    last_ = pages_.Insert(std::make_unique<std::vector<uint8_t>>(staging_));
    return last_;
  }
  const void* Device() const override { return this; }

 private:
  std::vector<uint8_t> staging_;
  HandleTable<std::vector<uint8_t>, Handle> pages_;
  Handle last_;
};

void BM_RenderPrintableAscii(benchmark::State& state) {
  std::unique_ptr<Font> font = OpenDefault();
  for (auto _ : state) {
    for (uint32_t c = 32; c < 127; ++c) benchmark::DoNotOptimize(font->RenderGlyph(c));
  }
  state.SetItemsProcessed(state.iterations() * 95);
}
BENCHMARK(BM_RenderPrintableAscii);

void BM_PackPrintableAscii(benchmark::State& state) {
  std::unique_ptr<Font> font = OpenDefault();
  std::vector<AtlasSize> sizes;
  for (uint32_t c = 32; c < 127; ++c) {
    std::optional<Glyph> glyph = font->RenderGlyph(c);
    if (glyph) sizes.push_back({glyph->width, glyph->height});
  }
  for (auto _ : state) benchmark::DoNotOptimize(AtlasPacker::Layout(sizes));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizes.size()));
}
BENCHMARK(BM_PackPrintableAscii);

// What the first frame of a text costs: a new atlas, every glyph rasterised, packed and copied once.
void BM_BuildPrintableAsciiAtlas(benchmark::State& state) {
  std::unique_ptr<Font> font = OpenDefault();
  MemorySink sink;
  for (auto _ : state) {
    GlyphAtlas atlas(*font, sink);
    for (uint32_t c = 32; c < 127; ++c) atlas.EnsureGlyph(c);
    benchmark::DoNotOptimize(atlas.FindGlyph('A'));
  }
  state.SetItemsProcessed(state.iterations() * 95);
}
BENCHMARK(BM_BuildPrintableAsciiAtlas);

// The steady state: every glyph already there, so a lookup neither rasterises nor uploads.
void BM_LookupPrintableAscii(benchmark::State& state) {
  std::unique_ptr<Font> font = OpenDefault();
  MemorySink sink;
  GlyphAtlas atlas(*font, sink);
  for (uint32_t c = 32; c < 127; ++c) atlas.EnsureGlyph(c);
  atlas.FindGlyph('A');
  for (auto _ : state) {
    for (uint32_t c = 32; c < 127; ++c) benchmark::DoNotOptimize(atlas.FindGlyph(c));
  }
  state.SetItemsProcessed(state.iterations() * 95);
}
BENCHMARK(BM_LookupPrintableAscii);

}  // namespace
