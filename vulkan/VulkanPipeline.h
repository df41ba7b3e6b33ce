// A graphics pipeline with its layout.
#pragma once

#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;

class VulkanPipeline {
 public:
  // Takes ownership of both handles.
  VulkanPipeline(const VulkanDevice& device, vk::PipelineLayout layout, vk::Pipeline pipeline)
      : device_(device), layout_(layout), pipeline_(pipeline) {}
  ~VulkanPipeline();
  VulkanPipeline(const VulkanPipeline&) = delete;
  VulkanPipeline& operator=(const VulkanPipeline&) = delete;

  vk::PipelineLayout Layout() const { return layout_; }
  vk::Pipeline Handle() const { return pipeline_; }

 private:
  const VulkanDevice& device_;
  vk::PipelineLayout layout_;
  vk::Pipeline pipeline_;
};

}  // namespace vorn
