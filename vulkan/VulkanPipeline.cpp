// Pipeline destruction.
#include "vulkan/VulkanPipeline.h"

#include "vulkan/VulkanDevice.h"

namespace vorn {

// Releases both owned handles, pipeline first, through the device reference, which must outlive
// this object.
VulkanPipeline::~VulkanPipeline() {
  device_.Handle().destroyPipeline(pipeline_);
  device_.Handle().destroyPipelineLayout(layout_);
}

}  // namespace vorn
