// Programming errors: the program cannot go on safely, so it says why and stops at once.
#pragma once

namespace vorn {

// Writes the message to standard error (and the log when it can) and aborts.
[[noreturn]] void FatalError(const char* message);

}  // namespace vorn
