// Programming errors end the process; a core dump shows where.
#include "platform/Fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Log.h"

namespace vorn {

void FatalError(const char* message) {
  std::fprintf(stderr, "Fatal programming error: %s\n", message);
  std::fflush(stderr);
  // The log file then says why the program stopped.
  Logger::Get().PostFatal(std::string("Fatal programming error: ") + message);
  std::fflush(stderr);
  std::fflush(stdout);
  std::abort();
}

}  // namespace vorn
