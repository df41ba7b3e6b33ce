// Offscreen outputs, read-back and uploads for the engine-level fixtures.
#include "tests/support/OffscreenFrames.h"

#include <gtest/gtest.h>

#include "framework/engine/GraphicsEngine.h"
#include "engine/managers/TransferManager.h"
#include "output/GfxOutputManager.h"
#include "output/GfxOutputOffscreen.h"
#include "output/GfxOutputTypeOffscreen.h"

namespace vorn::test {

// Builds the pieces the fixtures need to check rendering offscreen. It creates an output of a
// chosen size through the output manager, turns that output's last image into Rgba pixels, and
// uploads pixels as an RGBA8 2D image through the engine's transfer manager. The Rgba stream
// operator widens each channel with int{} so gtest prints failed comparisons as numbers like (r,
// g, b, a) rather than as characters.
std::ostream& operator<<(std::ostream& out, const Rgba& colour) {
  return out << "(" << int{colour.r} << ", " << int{colour.g} << ", " << int{colour.b} << ", " << int{colour.a} << ")";
}

GfxOutputOffscreen* CreateOffscreenOutput(GfxOutputManager& outputs, uint32_t width, uint32_t height,
                                          GfxOutputHandle& handle) {
  // Removing the earlier output first lets a test call this again with the same handle to change
  // size, without leaving the old output behind.
  if (handle.IsValid()) outputs.RemoveOutput(handle);
  // Each call registers a new offscreen type for exactly this size, and the create infos it offers
  // are what CreateOutput accepts.
  const GfxOutputTypeHandle type = outputs.RegisterOutputType(std::make_unique<GfxOutputTypeOffscreen>(width, height));
  auto infos = outputs.EnumerateCreateInfos(type);
  // EXPECT rather than ASSERT, so the test goes on, and the empty case comes back as null.
  EXPECT_EQ(infos.size(), 1u);
  if (infos.empty()) return nullptr;
  handle = outputs.CreateOutput(*infos[0]);
  // The manager hands out outputs only through a visitor; dynamic_cast yields null when the
  // visited output is not an offscreen one, and the check below reports that.
  struct Find : GfxOutputManagerVisitor {
    void Visit(GfxOutput& visited) override { found = dynamic_cast<GfxOutputOffscreen*>(&visited); }
    GfxOutputOffscreen* found = nullptr;
  } find;
  outputs.VisitOutput(handle, find);
  EXPECT_NE(find.found, nullptr) << "no offscreen output of " << width << "x" << height;
  return find.found;
}

std::vector<Rgba> ReadPixels(GfxOutputOffscreen& output) {
  std::vector<uint8_t> bytes;
  if (!output.ReadLastImage(bytes)) return {};
  // Four bytes per pixel in R, G, B, A order; a trailing partial pixel is dropped, so 10 bytes
  // give 2 pixels.
  std::vector<Rgba> pixels(bytes.size() / 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
  return pixels;
}

ImageHandle UploadImage(GraphicsEngine& engine, uint32_t width, uint32_t height, const std::vector<Rgba>& pixels) {
  ImageDescription description;
  description.kind = ImageDescription::Image2D;
  description.width = width;
  description.height = height;
  description.format = VK_FORMAT_R8G8B8A8_UNORM;
  // The transfer reads pixels.size() * sizeof(Rgba) bytes from pixels.data() and describes them as
  // an R8G8B8A8 unorm 2D image of width x height.
  const TransferHandle<ImageHandle> transfer =
      engine.Transfers().StartImageTransfer(pixels.data(), pixels.size() * sizeof(Rgba), description);
  // The transfer is finished only when it started; a failed start gives a default-constructed
  // ImageHandle, which the header calls invalid.
  return transfer.IsValid() ? engine.Transfers().FinishImageTransfer(transfer) : ImageHandle();
}

}  // namespace vorn::test
