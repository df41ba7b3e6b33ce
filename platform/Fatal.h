// Programming errors: the program cannot go on safely, so it says why and stops at once.
#pragma once

#include <string_view>

namespace vorn {

// Writes the message to standard error (and the log when it can) and aborts. VORN_FATAL in
// platform/Log.h composes the message the way log lines are composed.
[[noreturn]] void FatalError(std::string_view message);

}  // namespace vorn
