// Saving the settings file, which happens once per frame while a slider is dragged.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/UserSettings.h"

namespace {

void BM_UserSettingsSave(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kavrin-settings-bench-" + std::to_string(getpid()));
  const std::string path = (folder / "UserSettings.txt").string();
  // Filled through a file: every setter would save once per entry.
  const int entries = static_cast<int>(state.range(0));
  std::string text = "loadedPlugin=/home/user/develop/plugins/build/libMyPlugin.so\n";
  for (int i = 0; i < entries; ++i) {
    const std::string key = "KGRD::Parameter " + std::to_string(i);
    if (i % 4 == 0)
      text += key + "(T)=/home/user/images/texture" + std::to_string(i) + ".png\n";
    else
      text += key + "(F)=" + std::to_string(i * 0.001) + "\n";
  }
  std::filesystem::create_directories(folder);
  std::ofstream(path, std::ios::binary) << text;
  kavrin::UserSettings settings(path);
  if (!settings.Load() || settings.ParameterValues().size() != static_cast<size_t>(entries)) {
    state.SkipWithError("settings not loaded");
    return;
  }
  for (auto _ : state) {
    if (!settings.Save()) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * entries);
  std::filesystem::remove_all(folder);
}

// Wall time: the atomic replace waits for the disk, which CPU time does not show.
BENCHMARK(BM_UserSettingsSave)->Arg(10)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
