// The offscreen output through the manager: frames render into its images, the last one reads back
// and writes as a PNG.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "threading/MainThread.h"
#include "output/GfxOutputCreateInfoOffscreen.h"
#include "output/GfxOutputDisplay.h"
#include "output/GfxOutputManager.h"
#include "output/GfxOutputOffscreen.h"
#include "output/GfxOutputTypeOffscreen.h"
#include "tests/support/ClearRecorder.h"
#include "tests/support/VulkanFixture.h"
#include "vulkan/VulkanImage.h"

namespace vorn {
namespace {

class OffscreenOutputTest : public VulkanFixture {
 protected:
  void SetUp() override {
    MainThread::Get();
    VulkanFixture::SetUp();
  }

  // Stays null when the handle is unknown or the output is not offscreen, since Visit either never
  // runs or its dynamic_cast fails.
  static GfxOutputOffscreen* OffscreenOf(GfxOutputManager& manager, const GfxOutputHandle& output) {
    struct Find : GfxOutputManagerVisitor {
      void Visit(GfxOutput& visited) override { found = dynamic_cast<GfxOutputOffscreen*>(&visited); }
      GfxOutputOffscreen* found = nullptr;
    } find;
    manager.VisitOutput(output, find);
    return find.found;
  }
};

TEST_F(OffscreenOutputTest, FramesReadBackAsTheirColours) {
  GfxOutputManager manager(Device());
  // A 96×64 offscreen type offers exactly one create info.
  const GfxOutputTypeHandle type = manager.RegisterOutputType(std::make_unique<GfxOutputTypeOffscreen>(96, 64));
  auto infos = manager.EnumerateCreateInfos(type);
  ASSERT_EQ(infos.size(), 1u);
  const GfxOutputHandle output = manager.CreateOutput(*infos[0]);
  ASSERT_TRUE(output.IsValid());
  GfxOutputOffscreen* offscreen = OffscreenOf(manager, output);
  ASSERT_NE(offscreen, nullptr);
  EXPECT_EQ(offscreen->GetWidth(), 96);
  EXPECT_EQ(offscreen->GetHeight(), 64);
  std::vector<uint8_t> pixels;
  EXPECT_FALSE(offscreen->ReadLastImage(pixels));  // nothing presented yet

  GetGfxOutputUIScale scale;
  ASSERT_TRUE(manager.VisitOutput(output, scale));
  EXPECT_EQ(scale.Scale(), 0.0f);  // only displays have a DPI

  ClearRecorder recorder(Device());
  // More frames than images, so the ring wraps and waits on its own fences.
  const std::array<float, 4> colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0.2f, 0.4f, 0.6f, 1.0f}};
  for (const auto& colour : colours) {
    const std::vector<GfxAcquiredTarget> targets = manager.AcquireTargets();
    ASSERT_EQ(targets.size(), 1u);
    const GfxOutputTarget& target = targets[0].target;
    // Offscreen targets end in TransferSrcOptimal, ready to be copied out for readback, where
    // display targets end in PresentSrcKHR.
    EXPECT_EQ(target.finalLayout, vk::ImageLayout::eTransferSrcOptimal);
    EXPECT_EQ(target.image->Description().width, 96u);
    ASSERT_TRUE(recorder.Clear(target, colour));
    manager.PresentTargets(targets);
  }
  EXPECT_EQ(offscreen->PresentedCount(), 4u);

  ASSERT_TRUE(offscreen->ReadLastImage(pixels));
  ASSERT_EQ(pixels.size(), 96u * 64u * 4u);
  // Samples the first pixel, the centre (row 32, column 48) and the last pixel, at 4 bytes each in
  // R, G, B, A order. The last colour reads back as 0.2×255 = 51 = 0x33, 0.4 → 0x66, 0.6 → 0x99,
  // and alpha 1 → 0xFF.
  for (size_t at : {size_t{0}, size_t{96 * 32 + 48}, size_t{96 * 64 - 1}}) {
    EXPECT_EQ(pixels[at * 4 + 0], 0x33) << at;
    EXPECT_EQ(pixels[at * 4 + 1], 0x66) << at;
    EXPECT_EQ(pixels[at * 4 + 2], 0x99) << at;
    EXPECT_EQ(pixels[at * 4 + 3], 0xFF) << at;
  }

  // The PNG goes to the system temp directory and is removed once it has been decoded.
  const std::string path = (std::filesystem::temp_directory_path() / "kavrin_offscreen_test.png").string();
  ASSERT_TRUE(offscreen->WriteLastImagePng(path));
  int width = 0, height = 0, channels = 0;
  // Asking stb for 4 channels makes the decoded buffer 96×64×4 bytes, so it compares byte for byte
  // with the readback.
  stbi_uc* decoded = stbi_load(path.c_str(), &width, &height, &channels, 4);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(width, 96);
  EXPECT_EQ(height, 64);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), decoded));
  stbi_image_free(decoded);
  std::remove(path.c_str());
}

TEST_F(OffscreenOutputTest, RgbaImagesReadBackWithoutSwizzle) {
  GfxOutputManager manager(Device());
  GfxOutputCreateInfoOffscreen info;
  info.width = 8;
  info.height = 4;
  info.format = vk::Format::eR8G8B8A8Unorm;
  // With one image, both frames render into the same image, and the read returns the second clear.
  info.imageCount = 1;
  const GfxOutputHandle output = manager.CreateOutput(info);
  ASSERT_TRUE(output.IsValid());
  ClearRecorder recorder(Device());
  for (int frame = 0; frame < 2; ++frame) {
    const std::vector<GfxAcquiredTarget> targets = manager.AcquireTargets();
    ASSERT_EQ(targets.size(), 1u);
    ASSERT_TRUE(recorder.Clear(targets[0].target, {1.0f, 0.0f, 0.2f, 1.0f}));
    manager.PresentTargets(targets);
  }
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(OffscreenOf(manager, output)->ReadLastImage(pixels));
  // The clear (1, 0, 0.2, 1) gives 0xFF, 0x00, 0x33 in that byte order for an RGBA format.
  EXPECT_EQ(pixels[0], 0xFF);
  EXPECT_EQ(pixels[1], 0x00);
  EXPECT_EQ(pixels[2], 0x33);
}

TEST_F(OffscreenOutputTest, UnsupportedFormatIsRefused) {
  GfxOutputManager manager(Device());
  GfxOutputCreateInfoOffscreen info;
  // A 16-bit float format is refused with an invalid handle, and the error names the rejected
  // format.
  info.format = vk::Format::eR16G16B16A16Sfloat;
  EXPECT_FALSE(manager.CreateOutput(info).IsValid());
  EXPECT_TRUE(log_.Contains(LogError, "Offscreen outputs take 8-bit RGBA or BGRA formats, not R16G16B16A16Sfloat."));
}

}  // namespace
}  // namespace vorn
