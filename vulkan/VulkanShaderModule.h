// A shader module, with a copy of its SPIR-V words.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;

class VulkanShaderModule {
 public:
  // Null after one error line.
  static std::unique_ptr<VulkanShaderModule> Create(const VulkanDevice& device, std::vector<uint32_t> words);
  ~VulkanShaderModule();
  VulkanShaderModule(const VulkanShaderModule&) = delete;
  VulkanShaderModule& operator=(const VulkanShaderModule&) = delete;

  const std::vector<uint32_t>& Words() const { return words_; }
  vk::ShaderModule Handle() const { return handle_; }

 private:
  VulkanShaderModule(const VulkanDevice& device, std::vector<uint32_t> words, vk::ShaderModule handle)
      : device_(device), words_(std::move(words)), handle_(handle) {}
  const VulkanDevice& device_;
  std::vector<uint32_t> words_;
  vk::ShaderModule handle_;
};

}  // namespace vorn
