// Shader modules linked for one pipeline: their handles, and the descriptor set layouts and push-constant
// ranges that reflection of their SPIR-V yields.
#pragma once

#include <memory>
#include <vector>

#include "engine/shaders/ShaderHandles.h"
#include "engine/shaders/ShaderReflection.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class ShaderModuleTable;
class VulkanDevice;

class ShaderProgram {
 public:
  // Largest push-constant block end a program may read; every device offers at least this.
  static constexpr uint32_t kMaxPushConstantBytes = 128;

  // Null after an error line when the list is empty, a module is missing, two modules have one stage, a
  // compute module comes with others, a layout cannot be made or the push constants are too large.
  static std::unique_ptr<ShaderProgram> Create(const VulkanDevice& device, const ShaderModuleTable& modules,
                                               const std::vector<ModuleHandle>& handles);
  ~ShaderProgram();
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;

  const std::vector<ModuleHandle>& Modules() const { return modules_; }
  // The stage of each module, in the same order (from the entry point of its SPIR-V).
  const std::vector<vk::ShaderStageFlagBits>& Stages() const { return stages_; }
  bool HasStage(vk::ShaderStageFlagBits stage) const;
  // One list of bindings per set index from 0 to the highest used; unused indices have empty lists.
  const std::vector<std::vector<vk::DescriptorSetLayoutBinding>>& Sets() const { return sets_; }
  const std::vector<vk::DescriptorSetLayout>& SetLayouts() const { return setLayouts_; }
  const std::vector<vk::PushConstantRange>& PushConstantRanges() const { return pushConstantRanges_; }
  // The vertex module's inputs; empty when there is none or it takes no vertex input.
  const std::vector<ShaderVertexInput>& VertexInputs() const { return vertexInputs_; }

  // Ranges with equal stage flags become one range spanning them all: a pipeline layout may name each
  // stage in one range only, so touching, overlapping and gapped ranges alike are joined.
  static void MergeRanges(std::vector<vk::PushConstantRange>& ranges);

 private:
  explicit ShaderProgram(const VulkanDevice& device) : device_(device) {}
  bool CreateSetLayouts();

  const VulkanDevice& device_;
  std::vector<ModuleHandle> modules_;
  std::vector<vk::ShaderStageFlagBits> stages_;
  std::vector<std::vector<vk::DescriptorSetLayoutBinding>> sets_;
  std::vector<vk::DescriptorSetLayout> setLayouts_;
  std::vector<vk::PushConstantRange> pushConstantRanges_;
  std::vector<ShaderVertexInput> vertexInputs_;
};

}  // namespace vorn
