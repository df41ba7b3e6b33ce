// The rule for a failed allocation: warn once, collect and reclaim every bin, try once more.
#pragma once

#include <type_traits>
#include <utility>

#include "vulkan/handles/GarbageBins.h"
#include "vulkan/handles/Handle.h"

namespace vorn {

// Logs "Allocation failed, retrying after memory reclamation step." at warning level.
void LogAllocationRetry();

// attempt() returns a handle (success when valid) or a pointer (success when not null). After a second
// failure the result is the empty value of that type: an invalid handle with empty extras, or null.
template <typename Attempt>
auto ReclaimAndRetry(GarbageBins& bins, Attempt&& attempt) -> std::invoke_result_t<Attempt&> {
  using Result = std::invoke_result_t<Attempt&>;
  auto succeeded = [](const Result& result) {
    if constexpr (std::is_base_of_v<Handle, Result>)
      return result.IsValid();
    else
      return static_cast<bool>(result);
  };
  Result result = attempt();
  if (succeeded(result)) return result;
  LogAllocationRetry();
  bins.CollectAll();
  bins.ReclaimAll();
  result = attempt();
  if (succeeded(result)) return result;
  return Result{};
}

}  // namespace vorn
