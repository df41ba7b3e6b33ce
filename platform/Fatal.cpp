// Programming errors end the process; a core dump shows where.
#include "platform/Fatal.h"

#include <cstdio>
#include <cstdlib>

namespace vorn {

void FatalError(const char* message) {
  std::fprintf(stderr, "Fatal programming error: %s\n", message);
  std::fflush(stderr);
  std::fflush(stdout);
  std::abort();
}

}  // namespace vorn
