// What an input image costs to load: an 8192 x 8192 PNG decoded and uploaded by LoadInputImage, its time and
// the process's peak resident memory above what it held before, against the decoded size (256 MiB). The peak
// is read from VmHWM after resetting it through /proc/self/clear_refs, so each load is measured alone.
#include <benchmark/benchmark.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/InputImage.h"
#include "bench/support/InteropWorld.h"
#include "framework/engine/GraphicsEngine.h"
#include "engine/managers/TransferManager.h"

namespace {

using namespace vorn;

constexpr int kSide = 8192;

// A kilobyte figure from /proc/self/status ("VmHWM", "VmRSS"), in bytes.
uint64_t StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
  return 0;
}

bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

// Written once: a pattern that compresses like a photograph's flat areas, decoded to 256 MiB.
const std::string& LargeImage() {
  static const std::string path = [] {
    const std::string file =
        (std::filesystem::temp_directory_path() / ("kavrin-bench-input-" + std::to_string(getpid()) + ".png")).string();
    std::vector<uint8_t> pixels(size_t{kSide} * kSide * 3);
    for (size_t y = 0; y < kSide; ++y)
      for (size_t x = 0; x < kSide; ++x) {
        uint8_t* p = &pixels[(y * kSide + x) * 3];
        p[0] = static_cast<uint8_t>(x / 32);
        p[1] = static_cast<uint8_t>(y / 32);
        p[2] = static_cast<uint8_t>((x ^ y) & 0xC0);
      }
    return stbi_write_png(file.c_str(), kSide, kSide, 3, pixels.data(), kSide * 3) ? file : std::string();
  }();
  return path;
}

void LoadLargeInputImage(benchmark::State& state) {
  bench::InteropWorld world;
  if (const char* why = world.Make(64, 64)) return state.SkipWithError(why);
  const std::string& path = LargeImage();
  if (path.empty()) return state.SkipWithError("cannot write the image");
  const double decoded = double(kSide) * kSide * 4;
  uint64_t worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    world.engine->Bins().CollectAll();
    if (!ResetPeak()) return state.SkipWithError("the peak cannot be reset");
    const uint64_t before = StatusBytes("VmRSS");
    state.ResumeTiming();
    ImageHandle image = kavrin::LoadInputImage(world.engine->Transfers(), path);
    state.PauseTiming();
    if (!image.IsValid()) return state.SkipWithError("the image did not load");
    worst = std::max(worst, StatusBytes("VmHWM") - before);
    image = ImageHandle();
    world.engine->Bins().CollectAll();
    state.ResumeTiming();
  }
  state.counters["decoded_MiB"] = decoded / 1048576.0;
  state.counters["peak_MiB"] = double(worst) / 1048576.0;
  state.counters["peak_per_decoded"] = double(worst) / decoded;
  std::filesystem::remove(path);
}
BENCHMARK(LoadLargeInputImage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
