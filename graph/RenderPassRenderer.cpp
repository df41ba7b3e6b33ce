// Turns a pass's draw-time requests into pipeline binds, descriptor sets and vertex buffer binds.
#include "graph/RenderPassRenderer.h"

#include "engine/managers/BufferManager.h"
#include "engine/managers/GraphicsPipelineDescription.h"
#include "engine/managers/ImageManager.h"
#include "engine/managers/PipelineManager.h"
#include "engine/managers/TransientAllocator.h"
#include "engine/shaders/ShaderManager.h"
#include "engine/shaders/ShaderProgram.h"
#include "graph/PassCommandBuffer.h"
#include "graph/ResourceKeeper.h"
#include "platform/Log.h"
#include "vulkan/DescriptorWrites.h"
#include "vulkan/VulkanHardwareBuffer.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanPipeline.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanSampler.h"
#include "vulkan/VulkanSoftwareBuffer.h"

namespace vorn {

namespace {

// Prefix for every error line that BindUniforms writes.
constexpr const char* kBindUniforms = "vorn::RenderPassRenderer::BindUniforms: ";

}  // namespace

RenderPassRenderer::RenderPassRenderer(const VulkanDevice& device, PassCommandBuffer& commandBuffer,
                                       const RendererManagers& managers, TransientAllocator& allocator,
                                       const InputImageMap& inputs, ResourceKeeper& keeper, float uiScale)
    : device_(device),
      commandBuffer_(commandBuffer),
      managers_(managers),
      allocator_(allocator),
      inputs_(inputs),
      keeper_(keeper),
      uiScale_(uiScale) {
  // The render area is kept as corners, not size. An area at (0,0) of 800x600 gives 0, 0, 800,
  // 600, and SetupPipeline turns it back into width 800 and height 600.
  const vk::Rect2D& area = commandBuffer.RenderArea();
  viewport_[0] = area.offset.x;
  viewport_[1] = area.offset.y;
  viewport_[2] = area.offset.x + static_cast<int32_t>(area.extent.width);
  viewport_[3] = area.offset.y + static_cast<int32_t>(area.extent.height);
}

bool RenderPassRenderer::SetupPipeline(const ProgramHandle& program, const std::vector<VertexStream>& vertexLayout,
                                       const RenderState& state) {
  // The pipeline key includes the current render pass's description, so the pipeline matches the
  // attachments being recorded.
  const VulkanRenderPass* renderPass = commandBuffer_.CurrentRenderPass();
  VORN_EXPECTS(renderPass != nullptr, "RenderPassRenderer::SetupPipeline called outside a render pass.");
  const VulkanPipeline* pipeline = managers_.pipelines->GetGraphicsPipeline(
      GraphicsPipelineKey{renderPass->Description(), program, vertexLayout, state});
  if (pipeline == nullptr) {
    VORN_ERROR("Failed setting up RenderPass's pipeline, it could not be found or created by the PipelineManager.");
    return false;
  }
  // program_ is overwritten before it is tested. A failure here leaves no program set, and later
  // BindUniforms calls stop the program until a SetupPipeline succeeds.
  program_ = managers_.shaders->GetProgramObject(program);
  if (program_ == nullptr) {
    VORN_ERROR("Failed setting up RenderPass's pipeline, shader was not found in the ShaderManager.");
    return false;
  }
  // Kept only after both lookups succeed, so a failed setup holds nothing.
  keeper_.programs.push_back(program);
  // BindPipeline resets viewport and scissor to the render area. The renderer's own viewport and
  // any scissor set earlier are applied after it so that they win.
  commandBuffer_.BindPipeline(*pipeline);
  commandBuffer_.SetViewport(viewport_[0], viewport_[1], viewport_[2] - viewport_[0], viewport_[3] - viewport_[1]);
  if (scissorSet_) {
    // Corners are turned back into a size: a scissor stored as 10, 20, 110, 70 gives an offset of
    // (10,20) and an extent of 100x50.
    const vk::Rect2D rect({scissor_[0], scissor_[1]}, {static_cast<uint32_t>(scissor_[2] - scissor_[0]),
                                                       static_cast<uint32_t>(scissor_[3] - scissor_[1])});
    commandBuffer_.Handle().setScissor(0, 1, &rect);
  }
  return true;
}

void RenderPassRenderer::SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Stored as corners for the next SetupPipeline; once set, it stays for every later pipeline of
  // this renderer.
  scissor_[0] = x;
  scissor_[1] = y;
  scissor_[2] = x + width;
  scissor_[3] = y + height;
  scissorSet_ = true;
  // Recorded at once only after a pipeline is set up; before that, the next pipeline bind would
  // overwrite it anyway.
  if (program_ != nullptr) {
    const vk::Rect2D rect({x, y}, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
    commandBuffer_.Handle().setScissor(0, 1, &rect);
  }
}

bool RenderPassRenderer::BindUniforms(const UniformSetDescription& description) {
  VORN_EXPECTS(program_ != nullptr,
               kBindUniforms << "Failed binding uniforms, no pipeline was successfully set up previously.");
  // A set counts as used when any of its eight bindings is not Empty.
  auto inUse = [&](size_t set) {
    for (const UniformBinding& binding : description.sets[set])
      if (binding.kind != UniformBinding::Empty) return true;
    return false;
  };
  // Sets are bound from 0 upward, so a used set 1 needs set 0 too. With set 0 empty and set 1 used
  // the count is 2, and the program must have exactly two layouts.
  const size_t sets = inUse(1) ? 2 : inUse(0) ? 1 : 0;
  const std::vector<vk::DescriptorSetLayout>& layouts = program_->SetLayouts();
  // A program with fewer or more layouts than the counted sets fails before any lookup, for
  // example a program with one layout given uniforms in set 1.
  if (sets != layouts.size()) {
    VORN_ERROR(kBindUniforms << "Failed binding uniforms, uniforms for some set(s) are missing.");
    return false;
  }
  // Every resource is looked up before anything is written, so a failure binds nothing.
  for (size_t set = 0; set < sets; ++set) {
    for (const UniformBinding& binding : description.sets[set]) {
      switch (binding.kind) {
        case UniformBinding::Empty: break;
        case UniformBinding::Image:
          if (managers_.images->GetImage(binding.image) == nullptr) {
            VORN_ERROR(kBindUniforms << "Failed binding uniforms, image was not found in ImageManager.");
            return false;
          }
          break;
        case UniformBinding::Uniform:
          if (managers_.buffers->GetUniform(binding.uniform) == nullptr) {
            VORN_ERROR(kBindUniforms << "Failed binding uniforms, ubo was not found in BufferManager.");
            return false;
          }
          break;
        case UniformBinding::StreamedUniform:
          if (managers_.buffers->GetSoftware(binding.stream) == nullptr) {
            VORN_ERROR(kBindUniforms << "Failed binding streamed uniforms, buffer was not found in BufferManager.");
            return false;
          }
          break;
        case UniformBinding::Storage:
          if (managers_.buffers->GetStorage(binding.storage) == nullptr) {
            VORN_ERROR(kBindUniforms << "Failed binding uniforms, sbo was not found in BufferManager.");
            return false;
          }
          break;
        case UniformBinding::StreamedStorage:
          if (managers_.buffers->GetSoftware(binding.stream) == nullptr) {
            VORN_ERROR(kBindUniforms << "Failed binding streamed storage, buffer was not found in BufferManager.");
            return false;
          }
          break;
      }
    }
  }
  // At most two sets.
  std::array<vk::DescriptorSet, 2> allocated{};
  // All sets are allocated before any write. If the second allocation fails, the first set is left
  // unused and nothing is bound.
  for (size_t set = 0; set < sets; ++set) {
    const vk::DescriptorSet descriptorSet = allocator_.AllocateDescriptorSet(layouts[set]);
    if (!descriptorSet) {
      VORN_ERROR(kBindUniforms << "Failed binding uniforms, descriptor set could not be created.");
      return false;
    }
    allocated[set] = descriptorSet;
  }
  for (size_t set = 0; set < sets; ++set) {
    // Bindings are written by their index in the set, so binding b of the description becomes
    // shader binding b.
    for (uint32_t b = 0; b < UniformSetDescription::kBindings; ++b) {
      const UniformBinding& binding = description.sets[set][b];
      const vk::DescriptorSet target = allocated[set];
      switch (binding.kind) {
        case UniformBinding::Empty: break;
        case UniformBinding::Image:
          // The image and buffer lookups here repeat the checks above, which already proved each
          // result non-null.
          DescriptorWrites::WriteImageSampler(device_, target, b, managers_.images->GetImage(binding.image)->View(),
                                              managers_.images->GetSampler(binding.sampler).Handle());
          // Handles go to the keeper only during writing, after every check has passed, so a
          // failed call adds nothing to it.
          keeper_.images.push_back(binding.image);
          break;
        case UniformBinding::Uniform:
          DescriptorWrites::WriteBuffer(device_, target, b, vk::DescriptorType::eUniformBuffer,
                                        managers_.buffers->GetUniform(binding.uniform)->Handle(), 0, VK_WHOLE_SIZE);
          keeper_.uniforms.push_back(binding.uniform);
          break;
        case UniformBinding::Storage:
          DescriptorWrites::WriteBuffer(device_, target, b, vk::DescriptorType::eStorageBuffer,
                                        managers_.buffers->GetStorage(binding.storage)->Handle(), 0, VK_WHOLE_SIZE);
          keeper_.storages.push_back(binding.storage);
          break;
        case UniformBinding::StreamedUniform:
        case UniformBinding::StreamedStorage:
          // The two streamed kinds share one software buffer type and differ only in descriptor
          // type. Both point at the binding's offset and range inside that buffer.
          DescriptorWrites::WriteBuffer(
              device_, target, b,
              binding.kind == UniformBinding::StreamedUniform ? vk::DescriptorType::eUniformBuffer
                                                              : vk::DescriptorType::eStorageBuffer,
              managers_.buffers->GetSoftware(binding.stream)->Handle(), binding.offset, binding.range);
          keeper_.streams.push_back(binding.stream);
          break;
      }
    }
  }
  // With no used set nothing is bound and the call still succeeds. Sets start at index 0 in the
  // current pipeline's layout.
  if (sets > 0)
    commandBuffer_.Handle().bindDescriptorSets(vk::PipelineBindPoint::eGraphics,
                                               commandBuffer_.CurrentPipeline()->Layout(), 0,
                                               static_cast<uint32_t>(sets), allocated.data(), 0, nullptr);
  return true;
}

bool RenderPassRenderer::BindVertexBuffers(uint32_t count, const VertexBufferBinding* bindings) {
  std::vector<vk::Buffer> buffers;
  std::vector<vk::DeviceSize> offsets;
  // Every buffer is looked up before any is kept or bound, so a missing one leaves both the
  // command buffer and the keeper unchanged.
  for (uint32_t i = 0; i < count; ++i) {
    const VertexBufferBinding& binding = bindings[i];
    if (binding.kind == VertexBufferBinding::Hardware) {
      const VulkanHardwareBuffer* buffer = managers_.buffers->GetVertex(binding.vertex);
      if (buffer == nullptr) {
        VORN_ERROR("Failed binding hardware vertex buffer, buffer was not found in the BufferManager.");
        return false;
      }
      buffers.push_back(buffer->Handle());
      offsets.push_back(binding.offset);
    } else {
      const VulkanSoftwareBuffer* buffer = managers_.buffers->GetSoftware(binding.stream);
      if (buffer == nullptr) {
        VORN_ERROR("Failed binding streaming vertex buffer, buffer was not found in the BufferManager.");
        return false;
      }
      buffers.push_back(buffer->Handle());
      // A streaming binding's offset is relative to its allocation: streamOffset 4096 and offset
      // 64 give 4160 inside the buffer.
      offsets.push_back(binding.offset + binding.streamOffset);
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (bindings[i].kind == VertexBufferBinding::Hardware)
      keeper_.vertices.push_back(bindings[i].vertex);
    else
      keeper_.streams.push_back(bindings[i].stream);
  }
  // Buffers bind from binding 0 in list order; a count of 0 binds nothing and returns true.
  if (count != 0) commandBuffer_.Handle().bindVertexBuffers(0, count, buffers.data(), offsets.data());
  return true;
}

bool RenderPassRenderer::BindVertexBuffer(const VertexBufferBinding& binding) {
  VertexBufferBinding streaming = binding;
  // The copy's kind is set to Streaming, so its stream handle and both offsets are used whatever
  // kind the caller set.
  streaming.kind = VertexBufferBinding::Streaming;
  return BindVertexBuffers(1, &streaming);
}

ImageHandle RenderPassRenderer::GetInputImage(FrameGraphImage image) const {
  // A linear search in which the first entry for the image wins.
  for (const auto& [input, handle] : inputs_)
    if (input == image) return handle;
  return ImageHandle{};
}

void RenderPassRenderer::PushConstants(const void* data, uint32_t size) {
  VORN_EXPECTS(commandBuffer_.CurrentPipeline() != nullptr,
               "RenderPassRenderer::PushConstants called without a pipeline.");
  // The pipeline check reads from the command buffer, so a pipeline bound directly through
  // PassCommandBuffer also satisfies it.
  commandBuffer_.Handle().pushConstants(commandBuffer_.CurrentPipeline()->Layout(), vk::ShaderStageFlagBits::eAll, 0,
                                        size, data);
}

}  // namespace vorn
