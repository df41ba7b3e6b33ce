// The reclamation step's one log line.
#include "vulkan/handles/ReclaimAndRetry.h"

#include "platform/Log.h"

namespace vorn {

void LogAllocationRetry() { VORN_WARN("Allocation failed, retrying after memory reclamation step."); }

}  // namespace vorn
