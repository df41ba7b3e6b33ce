// Uploads through the transfer manager from host bytes to a finished destination: a 1920x1080 RGBA
// image and 64 KiB of vertex data, with the per-frame collection that recycles staging and destinations.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/managers/BufferManager.h"
#include "engine/managers/ImageManager.h"
#include "engine/managers/TransferManager.h"
#include "vulkan/handles/GarbageBins.h"
#include "vulkan/VulkanDevice.h"
#include "bench/support/BenchDevice.h"

namespace vorn {
namespace {

// Everything both transfer benchmarks share: one device, the garbage bins that every manager is
// created against, and the image, buffer and transfer managers; a null device means "skip".
struct Session {
  VulkanDevice* device = nullptr;
  GarbageBins bins;
  std::unique_ptr<ImageManager> images;
  std::unique_ptr<BufferManager> buffers;
  std::unique_ptr<TransferManager> transfers;
};

Session& Shared() {
  // Built once, on the first call, by the lambda; the session is heap-allocated and never deleted.
  static Session* session = [] {
    auto* s = new Session;
    s->device = bench::SharedDevice();
    if (!s->device) return s;
    s->images = ImageManager::Create(*s->device, s->bins);
    s->buffers = BufferManager::Create(*s->device, s->bins);
    if (s->images) s->transfers = TransferManager::Create(*s->device, *s->images, *s->buffers, s->bins);
    // A null transfer manager also covers a failed image manager, since transfers is only created
    // when images exists, so `device` is the single flag the benchmarks check.
    if (!s->transfers) s->device = nullptr;
    return s;
  }();
  return *session;
}

std::vector<uint8_t> Bytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  // Fills byte i with (i * 31 + 7) mod 256, giving the same data on every run: i = 0 gives 7, i =
  // 1 gives 38, i = 9 gives 286 mod 256 = 30.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
  return bytes;
}

void ImageUploadStartToFinish(benchmark::State& state) {
  Session& s = Shared();
  if (!s.device) return state.SkipWithError("no Vulkan device");
  ImageDescription description;
  description.width = 1920;
  description.height = 1080;
  description.format = VK_FORMAT_R8G8B8A8_UNORM;
  // 1920 * 1080 * 4 = 8,294,400 bytes; `size_t{1920}` makes the product be computed in size_t.
  const std::vector<uint8_t> pixels = Bytes(size_t{1920} * 1080 * 4);
  for (auto _ : state) {
    ImageHandle image =
        s.transfers->FinishImageTransfer(s.transfers->StartImageTransfer(pixels.data(), pixels.size(), description));
    if (!image.IsValid()) return state.SkipWithError("upload failed");
    // Dropping the handle before CollectAll lets each iteration's collection reclaim that
    // iteration's image and staging.
    image = ImageHandle();
    s.bins.CollectAll();
  }
  // For the image case, that is iterations * 8,294,400 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixels.size()));
}
BENCHMARK(ImageUploadStartToFinish)->Unit(benchmark::kMillisecond);

void VertexUploadStartToFinish(benchmark::State& state) {
  Session& s = Shared();
  if (!s.device) return state.SkipWithError("no Vulkan device");
  const std::vector<uint8_t> data = Bytes(65536);
  for (auto _ : state) {
    // Unlike the image path, where StartImageTransfer takes host bytes, here the staging buffer is
    // acquired and filled through its mapped pointer inside the timed loop.
    StagingHandle staging = s.buffers->AcquireStaging(data.size());
    if (!staging.IsValid()) return state.SkipWithError("no staging buffer");
    std::memcpy(staging.extra.mapped, data.data(), data.size());
    VertexHandle vertices =
        s.transfers->FinishVertexTransfer(s.transfers->StartVertexTransfer(StagingRegion{staging, 0}));
    if (!vertices.IsValid()) return state.SkipWithError("upload failed");
    // Both handles are released before CollectAll, so the collection can recycle the staging
    // buffer and the vertex destination.
    staging = StagingHandle();
    vertices = VertexHandle();
    s.bins.CollectAll();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(VertexUploadStartToFinish)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorn
