// Programming errors end the process; a core dump shows where.
#include "platform/Fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Log.h"

namespace vorn {

void FatalError(std::string_view message) {
  const std::string line = "Fatal programming error: " + std::string(message);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  // The log file then says why the program stopped.
  Logger::Get().PostFatal(line);
  std::fflush(stderr);
  std::fflush(stdout);
  std::abort();
}

}  // namespace vorn
