// The dispatcher entries swapped for the test's own: each asks the seam, then calls the driver's.
#include "tests/support/VulkanCallSeam.h"

#include <algorithm>
#include <sstream>

namespace vorn::test {

namespace {

// Replaces five entries of the Vulkan-Hpp default dispatcher with static functions. Each function
// consults the live seam, then forwards to the saved driver entry unless the seam refuses the
// call. Static entries get no user data, so they reach the seam through this pointer, which the
// constructor sets and the destructor clears. The mutex guards the semaphore ledger and the
// records, and each entry releases it before calling into the driver.
VulkanCallSeam* active = nullptr;

std::string Name(VkSemaphore semaphore) {
  std::ostringstream text;
  text << "semaphore " << static_cast<const void*>(semaphore);
  return text.str();
}

}  // namespace

VulkanCallSeam::VulkanCallSeam() {
  auto& dispatch = VULKAN_HPP_DEFAULT_DISPATCHER;
  // The driver's entries are saved before any is replaced, so the forwarders and the destructor
  // have the originals.
  submit_ = dispatch.vkQueueSubmit;
  present_ = dispatch.vkQueuePresentKHR;
  barrier_ = dispatch.vkCmdPipelineBarrier;
  acquire_ = dispatch.vkAcquireNextImageKHR;
  waitForFences_ = dispatch.vkWaitForFences;
  // Set before the entries are swapped, so a call arriving through a new entry already finds the
  // seam.
  active = this;
  dispatch.vkQueueSubmit = &Submit;
  dispatch.vkQueuePresentKHR = &Present;
  dispatch.vkCmdPipelineBarrier = &Barrier;
  dispatch.vkAcquireNextImageKHR = &Acquire;
  dispatch.vkWaitForFences = &WaitForFences;
}

VulkanCallSeam::~VulkanCallSeam() {
  auto& dispatch = VULKAN_HPP_DEFAULT_DISPATCHER;
  // Puts the saved entries back; calls made after this reach the driver directly.
  dispatch.vkQueueSubmit = submit_;
  dispatch.vkQueuePresentKHR = present_;
  dispatch.vkCmdPipelineBarrier = barrier_;
  dispatch.vkAcquireNextImageKHR = acquire_;
  dispatch.vkWaitForFences = waitForFences_;
  active = nullptr;
}

VkResult VulkanCallSeam::Submit(VkQueue queue, uint32_t count, const VkSubmitInfo* batches, VkFence fence) {
  VulkanCallSeam& seam = *active;
  {
    std::lock_guard<std::mutex> lock(seam.mutex_);
    bool fail = false;
    // failSubmit is asked once per batch until one answer is true; a single refused batch fails
    // the whole call.
    for (uint32_t b = 0; b < count && !fail; ++b) {
      if (seam.failSubmit && seam.failSubmit(batches[b], fence)) fail = true;
    }
    if (!fail && seam.refereeSemaphores) {
      // Checked before anything is marked, so a refused submission changes nothing.
      std::vector<VkSemaphore> signalled = seam.signalled_;
      // Each wait must match one ledger entry and consumes it, since one binary semaphore signal
      // serves one wait. Signals are added after the batch's own waits, so a batch cannot satisfy
      // itself, but a later batch in the same call can. With {A} signalled, batch 0 waiting on A
      // and signalling B, then batch 1 waiting on B, both pass and the ledger ends empty.
      for (uint32_t b = 0; b < count; ++b) {
        for (uint32_t w = 0; w < batches[b].waitSemaphoreCount; ++w) {
          const VkSemaphore wait = batches[b].pWaitSemaphores[w];
          auto found = std::find(signalled.begin(), signalled.end(), wait);
          if (found == signalled.end()) {
            // Every unmatched wait in the call is named, not only the first.
            seam.violations_.push_back("a submission waits on " + Name(wait) + ", which nothing signalled");
            fail = true;
          } else {
            signalled.erase(found);
          }
        }
        for (uint32_t s = 0; s < batches[b].signalSemaphoreCount; ++s)
          signalled.push_back(batches[b].pSignalSemaphores[s]);
      }
      // Only a call that goes on to reach the driver updates the ledger.
      if (!fail) seam.signalled_ = std::move(signalled);
    }
    // Refused calls return without reaching the driver and are counted for FailedSubmissions.
    if (fail) {
      ++seam.failedSubmissions_;
      return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
  }
  // The lock is released first, so the driver's work does not hold up other threads' calls into
  // the seam.
  return seam.submit_(queue, count, batches, fence);
}

VkResult VulkanCallSeam::Present(VkQueue queue, const VkPresentInfoKHR* info) {
  VulkanCallSeam& seam = *active;
  {
    std::lock_guard<std::mutex> lock(seam.mutex_);
    // Each wait consumes one matching signal directly in the ledger. The first unmatched wait is
    // named and the presentation is refused before the driver sees it; a refused presentation is
    // not counted as a failed submission.
    if (seam.refereeSemaphores) {
      for (uint32_t w = 0; w < info->waitSemaphoreCount; ++w) {
        auto found = std::find(seam.signalled_.begin(), seam.signalled_.end(), info->pWaitSemaphores[w]);
        if (found == seam.signalled_.end()) {
          seam.violations_.push_back("a presentation waits on " + Name(info->pWaitSemaphores[w]) +
                                     ", which nothing signalled");
          return VK_ERROR_OUT_OF_HOST_MEMORY;
        }
        seam.signalled_.erase(found);
      }
    }
  }
  return seam.present_(queue, info);
}

void VulkanCallSeam::Barrier(VkCommandBuffer commands, VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages,
                             VkDependencyFlags dependencies, uint32_t memoryCount, const VkMemoryBarrier* memory,
                             uint32_t bufferCount, const VkBufferMemoryBarrier* buffers, uint32_t imageCount,
                             const VkImageMemoryBarrier* images) {
  VulkanCallSeam& seam = *active;
  {
    std::lock_guard<std::mutex> lock(seam.mutex_);
    for (uint32_t i = 0; i < imageCount; ++i) {
      const VkImageMemoryBarrier& barrier = images[i];
      // Only image barriers whose source or destination family is VK_QUEUE_FAMILY_EXTERNAL are
      // recorded. One toward the external family is a release, and one with both families external
      // also counts as a release.
      const bool release = barrier.dstQueueFamilyIndex == VK_QUEUE_FAMILY_EXTERNAL;
      if (!release && barrier.srcQueueFamilyIndex != VK_QUEUE_FAMILY_EXTERNAL) continue;
      seam.externalBarriers_.push_back({barrier.image, barrier.oldLayout, barrier.newLayout, release});
    }
  }
  // Barriers are only watched: every call is forwarded unchanged.
  seam.barrier_(commands, srcStages, dstStages, dependencies, memoryCount, memory, bufferCount, buffers, imageCount,
                images);
}

VkResult VulkanCallSeam::Acquire(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout, VkSemaphore semaphore,
                                 VkFence fence, uint32_t* index) {
  VulkanCallSeam& seam = *active;
  {
    std::lock_guard<std::mutex> lock(seam.mutex_);
    // Recorded before acquireResult is asked, so refused acquisitions also appear in
    // AcquireTimeouts.
    seam.acquireTimeouts_.push_back(timeout);
    if (seam.acquireResult) {
      const VkResult result = seam.acquireResult();
      // A refused acquisition never reaches the driver, so no image index is written and the
      // semaphore and fence are not signalled.
      if (result != VK_SUCCESS) return result;
    }
  }
  return seam.acquire_(device, swapchain, timeout, semaphore, fence, index);
}

VkResult VulkanCallSeam::WaitForFences(VkDevice device, uint32_t count, const VkFence* fences, VkBool32 all,
                                       uint64_t timeout) {
  VulkanCallSeam& seam = *active;
  {
    std::lock_guard<std::mutex> lock(seam.mutex_);
    // UINT64_MAX is the unlimited wait and is never cut short. With the counter at 2, the next two
    // limited waits return VK_TIMEOUT at once and the third reaches the driver.
    if (timeout != UINT64_MAX && seam.timeOutLimitedFenceWaits > 0) {
      --seam.timeOutLimitedFenceWaits;
      return VK_TIMEOUT;
    }
  }
  return seam.waitForFences_(device, count, fences, all, timeout);
}

std::vector<std::string> VulkanCallSeam::Violations() const {
  // The getters return copies taken under the lock, so a test reads a consistent snapshot while
  // engine threads may still be calling in.
  std::lock_guard<std::mutex> lock(mutex_);
  return violations_;
}

std::vector<VulkanCallSeam::ExternalBarrier> VulkanCallSeam::ExternalBarriers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return externalBarriers_;
}

std::vector<uint64_t> VulkanCallSeam::AcquireTimeouts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return acquireTimeouts_;
}

int VulkanCallSeam::FailedSubmissions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failedSubmissions_;
}

}  // namespace vorn::test
