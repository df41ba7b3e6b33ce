// Collects shader stages, vertex streams and render state, then creates a graphics pipeline.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "vulkan/RenderState.h"
#include "vulkan/VertexStream.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;
class VulkanPipeline;
class VulkanPipelineCache;
class VulkanRenderPass;
class VulkanShaderModule;

class VulkanPipelineBuilder {
 public:
  explicit VulkanPipelineBuilder(const VulkanDevice& device);

  // Refuses (and marks the builder failed) when the stage already has a module.
  bool AddShaderStage(vk::ShaderStageFlagBits stage, const VulkanShaderModule& module);
  // A stream with vertex size 0 is skipped with a warning.
  void AddVertexStream(const VertexStream& stream);
  void SetRenderState(const RenderState& state, uint32_t colourAttachmentCount);
  void SetDescriptorSetLayouts(std::vector<vk::DescriptorSetLayout> layouts) { setLayouts_ = std::move(layouts); }
  void SetPushConstantRanges(std::vector<vk::PushConstantRange> ranges) { pushConstants_ = std::move(ranges); }

  // Null (creating nothing) after a shader-stage error or a failed creation, each logged once.
  std::unique_ptr<VulkanPipeline> Create(const VulkanRenderPass& renderPass, const VulkanPipelineCache* cache) const;

  bool HasError() const { return error_; }
  const std::vector<vk::VertexInputBindingDescription>& Bindings() const { return bindings_; }
  const std::vector<vk::VertexInputAttributeDescription>& Attributes() const { return attributes_; }
  const vk::PipelineInputAssemblyStateCreateInfo& InputAssembly() const { return inputAssembly_; }
  const vk::PipelineRasterizationStateCreateInfo& Rasterization() const { return rasterization_; }
  const vk::PipelineDepthStencilStateCreateInfo& DepthStencil() const { return depthStencil_; }
  const std::vector<vk::PipelineColorBlendAttachmentState>& BlendAttachments() const { return blendAttachments_; }

  // Engine codes to Vulkan values. Blend factors depend on the side: 2 is source alpha as a source
  // factor and destination alpha as a destination factor.
  static vk::BlendFactor BlendFactor(uint8_t code, bool destination);
  static vk::CompareOp DepthCompare(uint8_t code);

 private:
  const VulkanDevice& device_;
  std::map<vk::ShaderStageFlagBits, vk::ShaderModule> stages_;
  std::vector<vk::VertexInputBindingDescription> bindings_;
  std::vector<vk::VertexInputAttributeDescription> attributes_;
  vk::PipelineInputAssemblyStateCreateInfo inputAssembly_;
  vk::PipelineRasterizationStateCreateInfo rasterization_;
  vk::PipelineMultisampleStateCreateInfo multisample_;
  vk::PipelineDepthStencilStateCreateInfo depthStencil_;
  vk::PipelineColorBlendStateCreateInfo blend_;
  std::vector<vk::PipelineColorBlendAttachmentState> blendAttachments_;
  std::vector<vk::DescriptorSetLayout> setLayouts_;
  std::vector<vk::PushConstantRange> pushConstants_;
  bool error_ = false;
};

}  // namespace vorn
