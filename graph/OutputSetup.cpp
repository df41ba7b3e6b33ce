// The frame's output list.
#include "graph/OutputSetup.h"

#include "platform/Log.h"

namespace vorn {

// Entries are appended in call order without any duplicate check.
bool OutputSetup::Add(const OutputIdentifier& output, uint32_t width, uint32_t height, FrameGraphImage image) {
  if (count >= kMaxOutputs) {
    VORN_ERROR("OutputSetup is full, output not registered.");
    return false;
  }
  entries[count++] = Entry{output, width, height, image};
  return true;
}

// A linear scan returns the earliest entry, so a repeated identifier resolves to its first
// registration.
const OutputSetup::Entry* OutputSetup::Find(const OutputIdentifier& output) const {
  for (uint64_t i = 0; i < count; ++i) {
    if (entries[i].output == output) return &entries[i];
  }
  return nullptr;
}

}  // namespace vorn
