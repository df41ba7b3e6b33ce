// Queue 0 of one family, used from several threads under its own lock.
#pragma once

#include <cstdint>

#include "threading/RecursiveLock.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanCommandBuffer;
class VulkanFence;
class VulkanSemaphore;

// One batch of one command buffer, with at most one wait and one signal semaphore.
struct SubmitDescription {
  const VulkanCommandBuffer* commandBuffer = nullptr;
  const VulkanSemaphore* waitSemaphore = nullptr;
  vk::PipelineStageFlags waitStages;
  const VulkanSemaphore* signalSemaphore = nullptr;
  VulkanFence* fence = nullptr;
  const void* next = nullptr;  // passed through unchanged
};

class VulkanQueue {
 public:
  VulkanQueue(vk::Queue handle, uint32_t familyIndex, const vk::QueueFamilyProperties& properties)
      : handle_(handle), familyIndex_(familyIndex), properties_(properties) {}
  VulkanQueue(const VulkanQueue&) = delete;
  VulkanQueue& operator=(const VulkanQueue&) = delete;

  bool Submit(const vk::SubmitInfo& batch, VulkanFence* fence);
  bool Submit(const SubmitDescription& description);

  // Every use of the handle (submit, present, wait idle) holds this lock.
  RecursiveLock& Lock() { return lock_; }
  vk::Queue Handle() const { return handle_; }
  uint32_t FamilyIndex() const { return familyIndex_; }
  const vk::QueueFamilyProperties& FamilyProperties() const { return properties_; }

 private:
  RecursiveLock lock_;
  vk::Queue handle_;
  uint32_t familyIndex_;
  vk::QueueFamilyProperties properties_;
};

}  // namespace vorn
