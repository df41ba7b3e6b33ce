// Program creation: reflection of every module, bindings merged per set, set layouts, push-constant ranges.
#include "engine/shaders/ShaderProgram.h"

#include <algorithm>

#include "engine/shaders/ShaderModuleTable.h"
#include "platform/Log.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanShaderModule.h"

namespace vorn {

namespace {

// Finds the record for a binding number or appends a fresh one whose stage flags start empty. The
// returned reference points into the vector, so it is used before the set is appended to again.
vk::DescriptorSetLayoutBinding& FindOrAppend(std::vector<vk::DescriptorSetLayoutBinding>& set, uint32_t binding) {
  for (vk::DescriptorSetLayoutBinding& record : set) {
    if (record.binding == binding) return record;
  }
  vk::DescriptorSetLayoutBinding record;
  record.binding = binding;
  record.pImmutableSamplers = nullptr;
  set.push_back(record);
  return set.back();
}

}  // namespace

// Keeps ranges in order of first appearance. With {vertex, 0, 16} and then {vertex, 32, 16}, begin
// is 0 and end is 48, so one range {vertex, 0, 48} remains.
void ShaderProgram::MergeRanges(std::vector<vk::PushConstantRange>& ranges) {
  std::vector<vk::PushConstantRange> merged;
  for (const vk::PushConstantRange& range : ranges) {
    auto same = std::find_if(merged.begin(), merged.end(),
                             [&](const vk::PushConstantRange& m) { return m.stageFlags == range.stageFlags; });
    if (same == merged.end()) {
      merged.push_back(range);
      continue;
    }
    const uint32_t begin = std::min(same->offset, range.offset);
    const uint32_t end = std::max(same->offset + same->size, range.offset + range.size);
    same->offset = begin;
    same->size = end - begin;
  }
  ranges = std::move(merged);
}

std::unique_ptr<ShaderProgram> ShaderProgram::Create(const VulkanDevice& device, const ShaderModuleTable& modules,
                                                     const std::vector<ModuleHandle>& handles) {
  if (handles.empty()) return nullptr;
  std::unique_ptr<ShaderProgram> program(new ShaderProgram(device));
  for (const ModuleHandle& handle : handles) {
    const VulkanShaderModule* module = modules.Find(handle);
    if (!module) {
      VORN_ERROR("Failed creating ShaderProgram, shader module was not found.");
      return nullptr;
    }
    // The handle is recorded before its module is checked, but a failure below discards the whole
    // program.
    program->modules_.push_back(handle);
    const std::optional<ShaderReflection> reflection = ShaderReflection::Reflect(module->Words());
    if (!reflection) {
      VORN_ERROR("Failed creating ShaderProgram, shader module could not be reflected.");
      return nullptr;
    }
    // No pipeline takes two modules for one stage; refused here, the list never reaches a driver.
    if (program->HasStage(reflection->stage)) {
      VORN_ERROR("Failed creating ShaderProgram, two of its modules have the same stage.");
      return nullptr;
    }
    program->stages_.push_back(reflection->stage);
    for (const ShaderResourceBinding& resource : reflection->resources) {
      // Set indices stay dense: a binding in set 2, while no sets exist yet, grows the list to
      // three, and sets 0 and 1 stay empty.
      if (program->sets_.size() <= resource.set) program->sets_.resize(resource.set + 1);
      vk::DescriptorSetLayoutBinding& record = FindOrAppend(program->sets_[resource.set], resource.binding);
      // For a set and binding used by several modules, the last module's type and count are kept,
      // while the stage flags add up: a uniform buffer at set 0, binding 0 in both the vertex and
      // the fragment module ends with vertex and fragment flags.
      record.descriptorType = resource.type;
      record.descriptorCount = resource.count;
      record.stageFlags |= reflection->stage;
    }
    program->pushConstantRanges_.insert(program->pushConstantRanges_.end(), reflection->pushConstantRanges.begin(),
                                        reflection->pushConstantRanges.end());
    // The duplicate-stage check above means at most one module can set the vertex inputs.
    if (reflection->stage == vk::ShaderStageFlagBits::eVertex) program->vertexInputs_ = reflection->vertexInputs;
  }
  // A compute pipeline has its one stage and a graphics pipeline none of that kind.
  if (program->HasStage(vk::ShaderStageFlagBits::eCompute) && program->stages_.size() > 1) {
    VORN_ERROR("Failed creating ShaderProgram, a compute module cannot be linked with modules of other stages.");
    return nullptr;
  }
  // Reflection gives every range the same stage flags, so after merging a program has at most one
  // range, spanning all bytes read by any module.
  MergeRanges(program->pushConstantRanges_);
  // On failure the returned null destroys the program, and its destructor frees the layouts
  // already made.
  if (!program->CreateSetLayouts()) return nullptr;
  for (const vk::PushConstantRange& range : program->pushConstantRanges_) {
    // The end of a range is checked, not its size alone: offset 96 with size 48 ends at 144, which
    // exceeds 128.
    if (range.offset + range.size > kMaxPushConstantBytes) {
      VORN_ERROR("Failed creating ShaderProgram, the shader's PushConstants structure is too large.");
      return nullptr;
    }
  }
  return program;
}

bool ShaderProgram::HasStage(vk::ShaderStageFlagBits stage) const {
  return std::find(stages_.begin(), stages_.end(), stage) != stages_.end();
}

bool ShaderProgram::CreateSetLayouts() {
  const vk::Device handle = device_.Handle();
  for (const std::vector<vk::DescriptorSetLayoutBinding>& set : sets_) {
    // Empty sets still get a layout with no bindings, so each layout's index is its set number.
    const vk::DescriptorSetLayoutCreateInfo info({}, static_cast<uint32_t>(set.size()), set.data());
    vk::DescriptorSetLayoutSupport support;
    // Support is queried first, so a layout the device cannot hold logs its own error rather than
    // a failed create call.
    handle.getDescriptorSetLayoutSupport(&info, &support);
    if (!support.supported) {
      VORN_ERROR("Descriptor set layout creation failed, layout not supported on current device.");
      return false;
    }
    vk::DescriptorSetLayout layout;
    const vk::Result result = handle.createDescriptorSetLayout(&info, nullptr, &layout);
    if (result != vk::Result::eSuccess) {
      VORN_ERROR("Descriptor set layout creation failed, error: " << vk::to_string(result));
      return false;
    }
    setLayouts_.push_back(layout);
  }
  return true;
}

ShaderProgram::~ShaderProgram() {
  // Only the layouts are destroyed here; the modules are reached through handles and stay in the
  // module table.
  for (vk::DescriptorSetLayout layout : setLayouts_) device_.Handle().destroyDescriptorSetLayout(layout);
}

}  // namespace vorn
