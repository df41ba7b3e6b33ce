// The process-wide application identity: organisation, name and version, published by the Example.
#pragma once

#include "vulkan/ApplicationIdentity.h"

namespace vorn {

// Replaces any identity published before. Any thread.
void PublishApplicationIdentity(const ApplicationIdentity& identity);
// The last identity published; empty strings and version 0 before the first.
ApplicationIdentity PublishedApplicationIdentity();

}  // namespace vorn
