// Shader module creation.
#include "vulkan/VulkanShaderModule.h"

#include "platform/Log.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

std::unique_ptr<VulkanShaderModule> VulkanShaderModule::Create(const VulkanDevice& device,
                                                               std::vector<uint32_t> words) {
  // The code size is in bytes, so it is the word count times four. The driver reads `words` only
  // during this call, and the vector is moved into the object afterwards.
  const vk::ShaderModuleCreateInfo info({}, words.size() * sizeof(uint32_t), words.data());
  vk::ShaderModule handle;
  const vk::Result result = device.Handle().createShaderModule(&info, nullptr, &handle);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed creating new shader module: " << vk::to_string(result));
    return nullptr;
  }
  // The SPIR-V words are kept alongside the handle and returned by Words.
  return std::unique_ptr<VulkanShaderModule>(new VulkanShaderModule(device, std::move(words), handle));
}

VulkanShaderModule::~VulkanShaderModule() { device_.Handle().destroyShaderModule(handle_); }

}  // namespace vorn
