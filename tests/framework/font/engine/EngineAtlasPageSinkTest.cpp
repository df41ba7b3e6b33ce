// Glyph atlas pages uploaded through the real managers: the image holds the page byte for byte, a
// rebuild replaces it, and a failed rebuild keeps the page before it until a retry succeeds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/managers/BufferManager.h"
#include "engine/managers/ImageManager.h"
#include "engine/managers/TransferManager.h"
#include "framework/font/FontRegistry.h"
#include "framework/font/FontRegistrySlot.h"
#include "framework/font/engine/EngineAtlasPageSink.h"
#include "tests/support/ManagerFixture.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanStagingBuffer.h"

namespace vorn {
namespace {

// Passes everything on to the engine's sink and keeps each page as the atlas wrote it into staging.
class PageRecorder : public AtlasPageSink {
 public:
  // Keeps a reference to the wrapped sink, so that sink must outlive the recorder; DestroyManagers
  // resets the recorder first.
  explicit PageRecorder(AtlasPageSink& inner) : inner_(inner) {}

  // Remembers the span handed to the atlas so that UploadPage can read back the bytes written into
  // it.
  std::span<uint8_t> AcquireStaging(uint64_t bytes) override {
    staging_ = inner_.AcquireStaging(bytes);
    return staging_;
  }
  Handle UploadPage(uint32_t width, uint32_t height) override {
    // One byte per pixel, so a 256 x 256 page copies 65536 bytes. The width is widened to size_t
    // before multiplying so that the product is not formed in 32 bits. The copy is taken before
    // the call is forwarded, because the inner sink gives the staging memory back with the upload.
    page.assign(staging_.begin(), staging_.begin() + static_cast<std::ptrdiff_t>(size_t{width} * height));
    return inner_.UploadPage(width, height);
  }
  // Forwarding the device lets the registry be found under the engine's device, as
  // UploadedPageEqualsTheCpuPage checks.
  const void* Device() const override { return inner_.Device(); }

  // Holds only the most recent upload; each rebuild overwrites it, so tests copy it before adding
  // more glyphs.
  std::vector<uint8_t> page;

 private:
  AtlasPageSink& inner_;
  std::span<uint8_t> staging_;
};

class EngineAtlasPageSinkTest : public ManagerFixture {
 protected:
  // The build order follows the dependencies: the managers first, then the sink that uses buffers
  // and transfers, then the recorder around the sink, and last the registry that uploads through
  // the recorder.
  void SetUp() override {
    ManagerFixture::SetUp();
    // A fatal failure in the base setup leaves no device, so nothing below may run.
    if (HasFatalFailure()) return;
    // Every image creation consults imageMaker_, so a test can make creation return null while the
    // manager itself stays real.
    images_ = ImageManager::Create(Device(), bins_, [this](const VulkanDevice& device, const ImageDescription& d) {
      return imageMaker_.Fail() ? nullptr : VulkanImage::Create(device, d);
    });
    ASSERT_NE(images_, nullptr);
    BufferMakers makers;
    // The same hook for staging buffers, driven by stagingMaker_.
    makers.staging = [this](const VulkanDevice& device, uint64_t size) {
      return stagingMaker_.Fail() ? nullptr : VulkanStagingBuffer::Create(device, size);
    };
    buffers_ = BufferManager::Create(Device(), bins_, std::move(makers));
    transfers_ = TransferManager::Create(Device(), *images_, *buffers_, bins_);
    ASSERT_NE(transfers_, nullptr);
    sink_ = std::make_unique<EngineAtlasPageSink>(Device(), *buffers_, *transfers_);
    // The registry is given the recorder rather than the sink, so every page passes through
    // PageRecorder on its way to the engine.
    recorder_ = std::make_unique<PageRecorder>(*sink_);
    // No font folders: the system enumeration has nothing to do with the upload.
    slot_.Store(std::make_unique<FontRegistry>(*recorder_, std::vector<std::string>{}));
    // Loading the default font at size 24 is what creates the atlas these tests drive.
    const FontHandle font = slot_.Get()->LoadFont(FontSource::Default(), 24);
    FontEntry* entry = slot_.Get()->FindFont(font);
    ASSERT_NE(entry, nullptr);
    // A raw pointer into the registry's font entry; it stays valid only while slot_ holds that
    // registry.
    atlas_ = entry->atlas.get();
  }
  // The atlases hold images, so the registry goes before the managers.
  void DestroyManagers() override {
    // The teardown runs in reverse of SetUp: the registry and its atlases first, then the recorder
    // that refers to the sink, then the sink, then the transfer manager built on the buffer and
    // image managers.
    atlas_ = nullptr;
    slot_.Store(nullptr);
    recorder_.reset();
    sink_.reset();
    transfers_.reset();
    buffers_.reset();
    images_.reset();
  }

  // Adds the glyphs and rebuilds the page when that made it dirty.
  void Add(std::u32string_view text) {
    // ASSERT inside a void helper returns only from the helper, so a failed glyph stops the adding
    // but not the calling test.
    for (char32_t c : text) ASSERT_TRUE(atlas_->EnsureGlyph(c)) << static_cast<uint32_t>(c);
    // The lookup is what rebuilds and uploads a dirty page, and its result is ignored. It reads
    // text.front(), so the text must not be empty.
    atlas_->FindGlyph(text.front());
  }

  // The whole image through a copy into a host-visible buffer; the image is left ready for sampling.
  std::vector<uint8_t> ReadImage(const ImageHandle& handle) {
    // An unknown handle records a failure and yields an empty vector, which no page comparison can
    // then match.
    VulkanImage* image = images_->GetImage(handle);
    EXPECT_NE(image, nullptr);
    if (!image) return {};
    const ImageDescription& description = image->Description();
    // The page is single-channel R8, so the image holds width × height bytes, the same size as the
    // recorder's copy.
    const uint64_t size = uint64_t{description.width} * description.Height();
    std::unique_ptr<VulkanStagingBuffer> target = VulkanStagingBuffer::Create(Device(), size);
    EXPECT_NE(target, nullptr);
    if (!target) return {};
    EXPECT_TRUE(RunCommands([&](vk::CommandBuffer commands) {
      // Covers only the colour aspect, mip 0 and layer 0 of the page.
      const vk::ImageSubresourceRange range(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1);
      // Assumes the image sits in the shader-read layout that the upload leaves it in, and moves
      // it to transfer-source for the copy.
      const vk::ImageMemoryBarrier toSource({}, vk::AccessFlagBits::eTransferRead,
                                            vk::ImageLayout::eShaderReadOnlyOptimal,
                                            vk::ImageLayout::eTransferSrcOptimal, VK_QUEUE_FAMILY_IGNORED,
                                            VK_QUEUE_FAMILY_IGNORED, image->Handle(), range);
      commands.pipelineBarrier(vk::PipelineStageFlagBits::eAllCommands, vk::PipelineStageFlagBits::eTransfer, {}, 0,
                               nullptr, 0, nullptr, 1, &toSource);
      const vk::BufferImageCopy region(0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1),
                                       vk::Offset3D(0, 0, 0), vk::Extent3D(description.width, description.Height(), 1));
      commands.copyImageToBuffer(image->Handle(), vk::ImageLayout::eTransferSrcOptimal, target->Handle(), 1, &region);
      // Makes the copy's writes visible to host reads of the mapped buffer.
      const vk::BufferMemoryBarrier toHost(vk::AccessFlagBits::eTransferWrite, vk::AccessFlagBits::eHostRead,
                                           VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, target->Handle(), 0,
                                           VK_WHOLE_SIZE);
      // Returns the image to shader-read, so a second ReadImage of the same handle (as in
      // AddingGlyphsReplacesTheImage) starts from the same layout.
      const vk::ImageMemoryBarrier toSampled(vk::AccessFlagBits::eTransferRead, {},
                                             vk::ImageLayout::eTransferSrcOptimal,
                                             vk::ImageLayout::eShaderReadOnlyOptimal, VK_QUEUE_FAMILY_IGNORED,
                                             VK_QUEUE_FAMILY_IGNORED, image->Handle(), range);
      commands.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer,
                               vk::PipelineStageFlagBits::eHost | vk::PipelineStageFlagBits::eAllCommands, {}, 0,
                               nullptr, 1, &toHost, 1, &toSampled);
    }));
    // Invalidation comes before the mapped bytes are read, so that memory which is not
    // host-coherent shows the device's writes.
    EXPECT_TRUE(target->Invalidate(0, size));
    const auto* mapped = static_cast<const uint8_t*>(target->Mapped());
    return std::vector<uint8_t>(mapped, mapped + size);
  }

  // Each glyph's bitmap sits in the pixels at its texture coordinates.
  void ExpectGlyphsOnPage(std::u32string_view text, const std::vector<uint8_t>& pixels) {
    const AtlasSize page = atlas_->PageSize();
    // The read-back must be exactly one page, one byte per pixel.
    ASSERT_EQ(pixels.size(), size_t{page.width} * page.height);
    // Turns a normalized coordinate into a pixel index by rounding: u = 0.25 on a 256-wide page
    // gives 64.
    auto at = [](float t, uint32_t size) { return static_cast<uint32_t>(std::lround(t * static_cast<float>(size))); };
    for (char32_t c : text) {
      SCOPED_TRACE(static_cast<uint32_t>(c));
      const Glyph* glyph = atlas_->FindGlyph(c);
      ASSERT_NE(glyph, nullptr);
      // A glyph with no area would make the row comparison below vacuous.
      ASSERT_GT(glyph->width * glyph->height, 0u);
      const uint32_t x0 = at(glyph->uMin, page.width), y0 = at(glyph->vMin, page.height);
      // The rounded extent must equal the bitmap size, which proves the texture coordinates land
      // exactly on the pixels the glyph was written to.
      ASSERT_EQ(at(glyph->uMax, page.width) - x0, glyph->width);
      ASSERT_EQ(at(glyph->vMax, page.height) - y0, glyph->height);
      for (uint32_t y = 0; y < glyph->height; ++y) {
        // The row offset is (y0 + y) × page width + x0. With a 256-wide page, x0 = 10, y0 = 4 and
        // y = 0, the row starts at byte 1034.
        const uint8_t* row = pixels.data() + size_t{y0 + y} * page.width + x0;
        // The glyph bitmap is stored tightly, width bytes per row, so row y is the span [y ×
        // width, (y + 1) × width).
        ASSERT_EQ(std::vector<uint8_t>(row, row + glyph->width),
                  std::vector<uint8_t>(glyph->bitmap.begin() + size_t{y} * glyph->width,
                                       glyph->bitmap.begin() + size_t{y + 1} * glyph->width))
            << "row " << y;
      }
    }
  }

  // Counts the error entries captured by the fixture's log_; the failure cases clear the log
  // first, so the count is per case.
  size_t Errors() const { return log_.Errors().size(); }
  // A message matches when it starts with prefix and ends with suffix. The default empty suffix
  // therefore accepts any ending.
  bool ErrorLogged(std::string_view prefix, std::string_view suffix = {}) const {
    for (const std::string& message : log_.Messages(LogError))
      if (message.starts_with(prefix) && message.ends_with(suffix)) return true;
    return false;
  }

  // A default FailingMaker lets creation through; the failure cases assign a different one to make
  // creation fail until it is reset to the default.
  FailingMaker imageMaker_;
  FailingMaker stagingMaker_;
  std::unique_ptr<ImageManager> images_;
  std::unique_ptr<BufferManager> buffers_;
  std::unique_ptr<TransferManager> transfers_;
  std::unique_ptr<EngineAtlasPageSink> sink_;
  std::unique_ptr<PageRecorder> recorder_;
  FontRegistrySlot slot_;
  GlyphAtlas* atlas_ = nullptr;
};

TEST_F(EngineAtlasPageSinkTest, UploadedPageEqualsTheCpuPage) {
  // Adding glyphs marks the page dirty, and Add's closing lookup uploads it.
  Add(U"Kavrin");
  const ImageHandle image = EngineAtlasPageSink::PageImage(*atlas_);
  ASSERT_TRUE(image.IsValid());
  // A successful upload clears the dirty flag.
  EXPECT_FALSE(atlas_->Image().IsDirty());

  const VulkanImage* vulkanImage = images_->GetImage(image);
  ASSERT_NE(vulkanImage, nullptr);
  const ImageDescription& description = vulkanImage->Description();
  EXPECT_EQ(description.kind, ImageDescription::Image2D);
  // Single-channel 8-bit, matching the one byte per pixel that the recorder copies.
  EXPECT_EQ(description.format, static_cast<uint32_t>(VK_FORMAT_R8_UNORM));
  EXPECT_EQ(description.width, atlas_->PageSize().width);
  EXPECT_EQ(description.height, atlas_->PageSize().height);
  EXPECT_EQ(description.Layers(), 1u);

  const std::vector<uint8_t> pixels = ReadImage(image);
  // Byte-for-byte equality between the GPU image and what the atlas wrote into staging.
  EXPECT_EQ(pixels, recorder_->page);
  // U+FFFD is on the page without being added here, so the atlas already holds it after the font
  // is loaded.
  ExpectGlyphsOnPage(U"Kavrin\uFFFD", pixels);

  // The registry is found under the engine's device.
  EXPECT_EQ(sink_->Device(), static_cast<const void*>(&Device()));
  // The lookup works because the sink reports the engine's device, the same pointer the registry
  // is registered under.
  EXPECT_EQ(FontRegistryForDevice(&Device()), slot_.Get());
  // The sink gave its staging buffer back with the upload.
  bins_.CollectAll();
  bins_.CollectAll();
  // The staging count reads zero once the collections have run, so no staging buffer is still held
  // after the upload.
  EXPECT_NE(buffers_->Statistics().find("Staging: 0 /"), std::string::npos) << buffers_->Statistics();
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(EngineAtlasPageSinkTest, AddingGlyphsReplacesTheImage) {
  Add(U"Kavrin");
  ImageHandle first = EngineAtlasPageSink::PageImage(*atlas_);
  // Copied now, because the next upload overwrites recorder_->page.
  const std::vector<uint8_t> firstPage = recorder_->page;
  ASSERT_TRUE(first.IsValid());

  // Enough glyphs that the page has to grow.
  const std::u32string more = U"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@&%";
  // The page size is captured now to check below that the rebuild had to grow the page.
  const AtlasSize before = atlas_->PageSize();
  Add(more);
  const ImageHandle second = EngineAtlasPageSink::PageImage(*atlas_);
  ASSERT_TRUE(second.IsValid());
  // A rebuild creates a new image rather than writing over the old one.
  EXPECT_FALSE(second == first);
  EXPECT_NE(atlas_->PageSize(), before);

  const std::vector<uint8_t> pixels = ReadImage(second);
  EXPECT_EQ(pixels, recorder_->page);
  // The earlier glyphs are checked at their coordinates on the new page, because growing the page
  // moves them.
  ExpectGlyphsOnPage(U"Kavrin\uFFFD" + more, pixels);
  // A frame still holding the old page keeps sampling what it had.
  EXPECT_EQ(ReadImage(first), firstPage);

  // Once nobody holds the old page it goes back to the image manager.
  first = ImageHandle();
  bins_.CollectAll();
  bins_.CollectAll();
  // Only the new page's image is still counted as hot, so the old one was handed back once its
  // last handle was dropped.
  EXPECT_NE(images_->Statistics().find("Num Hot Images: 1\n"), std::string::npos) << images_->Statistics();
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(EngineAtlasPageSinkTest, FailedRebuildKeepsThePreviousPageAndIsRetried) {
  Add(U"Kavrin");
  const ImageHandle image = EngineAtlasPageSink::PageImage(*atlas_);
  const std::vector<uint8_t> page = recorder_->page;
  // Copied by value, so the comparisons below do not depend on whatever the atlas does with its
  // own glyph storage.
  const Glyph kBefore = *atlas_->FindGlyph('K');
  ASSERT_TRUE(image.IsValid());

  struct Case {
    const char* name;
    char32_t added;
    std::function<void()> inject;
    std::string prefix, suffix;
  };
  // Each fault lasts until the case clears it.
  const Case cases[] = {
      {"no staging memory", U'x', [&] { stagingMaker_ = FailingMaker{1000}; },
       "Failed rebuilding glyph atlas, creating staging buffer with size ", " failed"},
      {"no image", U'y', [&] { imageMaker_ = FailingMaker{1000}; },
       "Failed starting image transfer, creating image with format 2D:", "x0@R8Unorm failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is cleared per case, so the expected error counts of 1 and then 2 refer to this case
    // alone.
    log_.Clear();
    c.inject();
    // Adding still succeeds: the glyph is kept on the CPU side even though its page cannot be
    // uploaded.
    ASSERT_TRUE(atlas_->EnsureGlyph(c.added));
    const Glyph* added = atlas_->FindGlyph(c.added);
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(ErrorLogged(c.prefix, c.suffix));
    // Exactly one failed rebuild so far, the one that EnsureGlyph triggered.
    EXPECT_EQ(Errors(), 1u);
    // Old page and old coordinates stay; the new glyph has none until a rebuild succeeds.
    EXPECT_TRUE(atlas_->Image().value == image);
    EXPECT_TRUE(atlas_->Image().IsDirty());
    // A glyph with no uploaded page has zero maximum coordinates.
    EXPECT_EQ(added->uMax, 0.0f);
    EXPECT_EQ(added->vMax, 0.0f);
    // The next lookup tries again, and fails again while the fault lasts.
    const Glyph* k = atlas_->FindGlyph('K');
    // The lookup of K made a second rebuild attempt, which logged the second error.
    EXPECT_EQ(Errors(), 2u);
    EXPECT_EQ(k->uMin, kBefore.uMin);
    EXPECT_EQ(k->vMin, kBefore.vMin);
    EXPECT_EQ(k->uMax, kBefore.uMax);
    EXPECT_EQ(k->vMax, kBefore.vMax);
    // The GPU image still holds the page as it was before the failures.
    EXPECT_EQ(ReadImage(image), page);
    // Both makers are reset so the next case starts from a single fault, and so the rebuild after
    // the loop can succeed.
    stagingMaker_ = imageMaker_ = FailingMaker{};
    // Nothing the failed rebuilds took is kept.
    bins_.CollectAll();
    bins_.CollectAll();
    // The collections run only after the fault is cleared, and show that the failed rebuilds hold
    // no staging buffer and no extra image.
    EXPECT_NE(buffers_->Statistics().find("Staging: 0 /"), std::string::npos) << buffers_->Statistics();
    EXPECT_NE(images_->Statistics().find("Num Hot Images: 1\n"), std::string::npos) << images_->Statistics();
  }

  // With the fault gone the next lookup rebuilds, carrying the glyphs added while it failed.
  log_.Clear();
  // Only a lookup triggers the retry; nothing rebuilds on its own once the fault is gone.
  atlas_->FindGlyph('K');
  EXPECT_FALSE(atlas_->Image().IsDirty());
  ASSERT_FALSE(atlas_->Image().value == image);
  // x and y, each added during a failed rebuild, are on the new page together with the earlier
  // glyphs.
  ExpectGlyphsOnPage(U"Kavrinxy", ReadImage(EngineAtlasPageSink::PageImage(*atlas_)));
  EXPECT_EQ(Errors(), 0u);
}

using EngineAtlasPageSinkDeathTest = EngineAtlasPageSinkTest;

TEST_F(EngineAtlasPageSinkDeathTest, UploadWithoutStagingStops) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary instead
  // of forking the running process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // UploadPage with no earlier AcquireStaging must abort with this message.
  EXPECT_DEATH(sink_->UploadPage(4, 4), "without staging memory acquired");
}

}  // namespace
}  // namespace vorn
