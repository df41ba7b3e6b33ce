// Thread names through pthread_setname_np, which refuses names over 15 bytes.
#include "threading/SetThreadName.h"

#include <pthread.h>

#include <string>

namespace vorn {

void SetThreadName(std::thread::native_handle_type thread, std::string_view name) {
  constexpr size_t kMaxBytes = 15;
  size_t length = name.size();
  if (length > kMaxBytes) {
    length = kMaxBytes;
    // Do not split a UTF-8 sequence: back up over continuation bytes.
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  std::string cut(name.substr(0, length));
  // A failure only means debuggers show no name; there is nothing to report.
  pthread_setname_np(thread, cut.c_str());
}

void SetCurrentThreadName(std::string_view name) { SetThreadName(pthread_self(), name); }

}  // namespace vorn
