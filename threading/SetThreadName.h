// Names an operating-system thread so debuggers and system tools show what it is for.
#pragma once

#include <string_view>
#include <thread>

namespace vorn {

// Names longer than the system allows are cut (15 bytes on Linux, at a character boundary).
void SetThreadName(std::thread::native_handle_type thread, std::string_view name);
void SetCurrentThreadName(std::string_view name);

}  // namespace vorn
