// Log lines per second through both sinks: the console (sent to /dev/null) and the HTML file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Streams.h"
#include "platform/TextWriters.h"

namespace {

// Sends std::cout to /dev/null while it lives, so the console sink does real writes without flooding the report.
class ConsoleToNull {
 public:
  ConsoleToNull() : null_("/dev/null"), saved_(std::cout.rdbuf(null_.rdbuf())) {}
  ~ConsoleToNull() { std::cout.rdbuf(saved_); }

 private:
  std::ofstream null_;
  std::streambuf* saved_;
};

std::string TempLogPath() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/kavrin-bench-log-" + std::to_string(getpid()) + "/log.html";
}

void LogLineBothSinks(benchmark::State& state) {
  vorn::Logger::Get().SetEnabled(vorn::LogInfo | vorn::LogWarning | vorn::LogError);
  std::string path = TempLogPath();
  auto html = std::make_unique<vorn::TextWriterHTML>(vorn::OpenOutputStreamFile(path), "Vorn Engine Log", "");
  vorn::TextWriterCommandLine console(false);
  {
    ConsoleToNull quiet;
    vorn::Logger::Get().AddSink(&console);
    vorn::Logger::Get().AddSink(html.get());
    int64_t frame = 0;
    for (auto _ : state) {
      VORN_INFO("Frame " << frame << " built in " << 1.25f << " ms with " << 12 << " passes.");
      ++frame;
    }
    vorn::Logger::Get().RemoveSink(html.get());
    vorn::Logger::Get().RemoveSink(&console);
  }
  html.reset();
  vorn::File::DeleteFile(path);
  rmdir(vorn::File::DirectoryOf(path).c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LogLineBothSinks);

}  // namespace
