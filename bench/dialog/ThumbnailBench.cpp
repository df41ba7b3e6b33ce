// What the file dialog's thumbnails of a folder of large photos cost: the folder shown at the largest zoom
// until every photo was decoded, with textures counted as their bytes. Reported against what keeping each
// photo at its decoded size would hold (full_size_MiB): the bytes held at the peak (pending pixels and
// textures, held_MiB), the textures alone (texture_MiB), and the process's peak resident memory above what it
// held before (rss_peak_MiB, from VmHWM after resetting it through /proc/self/clear_refs).
#include <benchmark/benchmark.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog/DialogPlatform.h"
#include "dialog/FileBrowserDialog.h"

namespace {

using namespace vorn;

// More than the bound holds at the largest zoom, each far larger than its tile.
constexpr int kPhotos = 80;
constexpr int kWidth = 2400;
constexpr int kHeight = 1600;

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

class NoPlatform : public DialogPlatform {
 public:
  std::vector<std::string> UserFolders() override { return {}; }
  std::vector<std::string> Volumes() override { return {"/"}; }
  bool ErrorBeep() override { return false; }
};

// One photo-sized PNG with smooth gradients, copied under every name.
std::string WritePhotoFolder() {
  return [] {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kavrin-bench-photos-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 3);
    for (size_t y = 0; y < kHeight; ++y)
      for (size_t x = 0; x < kWidth; ++x) {
        uint8_t* p = &pixels[(y * kWidth + x) * 3];
        p[0] = static_cast<uint8_t>(x / 12);
        p[1] = static_cast<uint8_t>(y / 8);
        p[2] = static_cast<uint8_t>((x + y) / 20);
      }
    const std::string first = (path / "photo_00.png").string();
    if (!stbi_write_png(first.c_str(), kWidth, kHeight, 3, pixels.data(), kWidth * 3)) return std::string();
    for (int i = 1; i < kPhotos; ++i) {
      const std::string name = "photo_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".png";
      std::filesystem::copy_file(first, path / name, std::filesystem::copy_options::overwrite_existing);
    }
    return path.string() + "/";
  }();
}

void ThumbnailsOfLargePhotos(benchmark::State& state) {
  const std::string folder = WritePhotoFolder();
  if (folder.empty()) return state.SkipWithError("cannot write the photos");
  uint64_t heldPeak = 0, texturePeak = 0, rssPeak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!ResetPeak()) return state.SkipWithError("the peak cannot be reset");
    const uint64_t before = StatusBytes("VmRSS");
    state.ResumeTiming();
    uint64_t textureBytes = 0;
    FileBrowserDialog dialog(std::make_unique<NoPlatform>());
    dialog.thumbnailTextureCreator = [&](const void*, int width, int height, bool) {
      textureBytes += uint64_t(width) * uint64_t(height) * 4;
      texturePeak = std::max(texturePeak, textureBytes);
      return reinterpret_cast<ImTextureID>(new uint64_t(uint64_t(width) * uint64_t(height) * 4));
    };
    dialog.thumbnailTextureDestroyer = [&](ImTextureID texture) {
      auto* bytes = reinterpret_cast<uint64_t*>(texture);
      textureBytes -= *bytes;
      delete bytes;
    };
    dialog.BeginRequest("bench", "Photos", "", folder);
    FileBrowser& browser = dialog.Browser();
    browser.SetZoom(25.0f);
    // As the grid would: collect, make textures, the first row in view; until nothing is waiting.
    for (int frame = 0; frame < 100000; ++frame) {
      browser.CollectThumbnails();
      browser.CreatePendingTextures();
      for (size_t i = 0; i < 3 && i < browser.Entries().size(); ++i) browser.ThumbnailShown(i);
      heldPeak = std::max<uint64_t>(heldPeak, browser.ThumbnailBytes());
      const auto& entries = browser.Entries();
      if (frame > 0 &&
          std::none_of(entries.begin(), entries.end(), [](const FileDialogEntry& e) { return e.thumbnailRequested; }))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rssPeak = std::max(rssPeak, StatusBytes("VmHWM") - before);
    dialog.EndRequest();
  }
  const double mib = 1048576.0;
  state.counters["photos"] = kPhotos;
  state.counters["full_size_MiB"] = double(kPhotos) * kWidth * kHeight * 4 / mib;
  state.counters["held_MiB"] = double(heldPeak) / mib;
  state.counters["texture_MiB"] = double(texturePeak) / mib;
  state.counters["rss_peak_MiB"] = double(rssPeak) / mib;
  state.counters["bound_MiB"] = double(FileBrowser::kThumbnailBytesLimit) / mib;
  std::filesystem::remove_all(folder);
}
BENCHMARK(ThumbnailsOfLargePhotos)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
