// A check run from start to exit: the kavrin binary as a child process with no X display, checking the gradient
// for N frames at 1280x720 (engine start, plugin load, frames, output PNG or not, report, teardown); wall time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

void BM_CheckRunGradient1280x720(benchmark::State& state) {
  const std::string folder = fs::temp_directory_path().string() + "/kavrin-check-bench-" + std::to_string(getpid());
  fs::create_directories(folder);
  const vorn::EnvironmentChanges environment = {
      {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_DATA_HOME", folder}, {"HOME", folder}};
  std::vector<std::string> arguments = {
      "-SelectPlugin", std::string(KAVRIN_BUILD_DIR) + "/examples/plugins/libKavrinGradient.so",
      "-CheckFrames",  std::to_string(state.range(0)),
      "-CheckSize",    "1280x720",
      "-Report",       folder + "/report.json"};
  if (state.range(1) != 0) arguments.insert(arguments.end(), {"-SaveOutput", folder + "/out.png"});
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    vorn::ChildProcess program(std::string(KAVRIN_BUILD_DIR) + "/kavrin", arguments, environment);
    const std::optional<int> code = program.WaitForExit(std::chrono::minutes(5));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != 0) {
      state.SkipWithError("the check run did not exit with 0");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["frames"] = static_cast<double>(state.range(0));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}
// {frames, save the output PNG}
BENCHMARK(BM_CheckRunGradient1280x720)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({1, 0})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
