// A check run from start to exit: the kavrin binary as a child process with no X display, checking the gradient
// for N frames at 1280x720 (engine start, plugin load, frames, output PNG or not, report, teardown); wall time.
// And a one-frame check run at 64x64 beside the drivers' own start-up (kavrin_driver_floor: an OpenGL context,
// one framebuffer cleared and read back, a Vulkan device), the two started alternately: `ratio` is the check
// run's time over the floor's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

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

double RunSeconds(const std::string& program, const std::vector<std::string>& arguments,
                  const vorn::EnvironmentChanges& environment, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  vorn::ChildProcess child(program, arguments, environment);
  const std::optional<int> code = child.WaitForExit(std::chrono::minutes(1));
  ok = ok && code == 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OneFrameCheckRunBesideTheDrivers(benchmark::State& state) {
  const std::string folder = fs::temp_directory_path().string() + "/kavrin-start-bench-" + std::to_string(getpid());
  fs::create_directories(folder);
  const vorn::EnvironmentChanges environment = {
      {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_DATA_HOME", folder}, {"HOME", folder}};
  const std::vector<std::string> check = {
      "-SelectPlugin", std::string(KAVRIN_BUILD_DIR) + "/examples/plugins/libKavrinGradient.so",
      "-CheckFrames",  "1",
      "-CheckSize",    "64x64",
      "-Report",       folder + "/report.json"};
  const std::string floor = std::string(KAVRIN_BUILD_DIR) + "/bench/kavrin/kavrin_driver_floor";
  const std::string kavrin = std::string(KAVRIN_BUILD_DIR) + "/kavrin";
  bool ok = true;
  // Once each first, so both start with warm caches.
  RunSeconds(floor, {}, environment, ok);
  RunSeconds(kavrin, check, environment, ok);
  double floorSeconds = 0.0, checkSeconds = 0.0;
  for (auto _ : state) {
    floorSeconds += RunSeconds(floor, {}, environment, ok);
    const double seconds = RunSeconds(kavrin, check, environment, ok);
    checkSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  if (!ok) state.SkipWithError("a run did not exit with 0");
  const double n = static_cast<double>(state.iterations());
  state.counters["floorMs"] = floorSeconds * 1000.0 / n;
  state.counters["checkMs"] = checkSeconds * 1000.0 / n;
  state.counters["ratio"] = checkSeconds / floorSeconds;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}
BENCHMARK(BM_OneFrameCheckRunBesideTheDrivers)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
