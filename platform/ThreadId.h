// The kernel's identifier of the calling thread, as the log and debuggers show it.
#pragma once

#include <cstdint>

namespace vorn {

uint64_t CurrentThreadId();

}  // namespace vorn
