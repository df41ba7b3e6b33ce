// The Vulkan device the engine benchmarks share: opened once, on first use, and kept for the process.
#pragma once

namespace vorn {
class VulkanDevice;
}

namespace vorn::bench {

// A device with a graphics queue, or null when none can be opened (the benchmark then skips).
VulkanDevice* SharedDevice();

}  // namespace vorn::bench
