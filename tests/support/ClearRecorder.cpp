// A frame's worth of work for output tests and benchmarks, on the graphics queue.
#include "tests/support/ClearRecorder.h"

#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanCommandPool.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanQueue.h"
#include "vulkan/VulkanSemaphore.h"

namespace vorn {

ClearRecorder::ClearRecorder(VulkanDevice& device) : device_(device) {
  // The optional graphics family is dereferenced, so the physical device must have one.
  queue_ = device.Queue(*device.Physical().graphicsFamily);
  pool_ = VulkanCommandPool::Create(device, *queue_, true);
  // Four slots used in turn, each with its own command buffer and fence, so up to four clears can
  // be in flight before Clear waits.
  frames_.resize(4);
  for (Frame& frame : frames_) {
    frame.commands = VulkanCommandBuffer::Allocate(*pool_);
    frame.fence = VulkanFence::Create(device);
  }
}

ClearRecorder::~ClearRecorder() {
  // Every fence is waited on and every framebuffer destroyed before command buffers, fences and
  // render passes go, so none is destroyed while the GPU uses it.
  WaitAll();
  frames_.clear();
  for (auto& [key, pass] : passes_) device_.Handle().destroyRenderPass(pass);
}

void ClearRecorder::Retire(Frame& frame) {
  // Only a submitted frame is waited on, since an unsubmitted fence would not signal; its
  // framebuffer is destroyed only after that wait.
  if (frame.inFlight) frame.fence->Wait();
  frame.inFlight = false;
  if (frame.framebuffer) device_.Handle().destroyFramebuffer(frame.framebuffer);
  frame.framebuffer = nullptr;
}

void ClearRecorder::WaitAll() {
  for (Frame& frame : frames_) Retire(frame);
}

vk::RenderPass ClearRecorder::PassFor(vk::Format format, vk::ImageLayout finalLayout) {
  auto found = passes_.find({format, finalLayout});
  if (found != passes_.end()) return found->second;
  // An undefined initial layout with a clear load discards old contents, so the image's current
  // layout need not be known.
  const vk::AttachmentDescription attachment(
      {}, format, vk::SampleCountFlagBits::e1, vk::AttachmentLoadOp::eClear, vk::AttachmentStoreOp::eStore,
      vk::AttachmentLoadOp::eDontCare, vk::AttachmentStoreOp::eDontCare, vk::ImageLayout::eUndefined, finalLayout);
  const vk::AttachmentReference reference(0, vk::ImageLayout::eColorAttachmentOptimal);
  const vk::SubpassDescription subpass({}, vk::PipelineBindPoint::eGraphics, 0, nullptr, 1, &reference);
  using S = vk::PipelineStageFlagBits;
  using A = vk::AccessFlagBits;
  // The first dependency orders the write after earlier colour output and transfer reads; the
  // second makes the write visible to transfer reads after the pass.
  const std::array<vk::SubpassDependency, 2> dependencies = {
      vk::SubpassDependency(VK_SUBPASS_EXTERNAL, 0, S::eColorAttachmentOutput | S::eTransfer, S::eColorAttachmentOutput,
                            A::eTransferRead, A::eColorAttachmentWrite),
      vk::SubpassDependency(0, VK_SUBPASS_EXTERNAL, S::eColorAttachmentOutput, S::eTransfer | S::eBottomOfPipe,
                            A::eColorAttachmentWrite, A::eTransferRead),
  };
  const vk::RenderPassCreateInfo info({}, 1, &attachment, 1, &subpass, 2, dependencies.data());
  vk::RenderPass pass;
  // A failed creation caches nothing, so the next call tries again.
  if (device_.Handle().createRenderPass(&info, nullptr, &pass) != vk::Result::eSuccess) return nullptr;
  passes_[{format, finalLayout}] = pass;
  return pass;
}

bool ClearRecorder::Clear(const GfxOutputTarget& target, const std::array<float, 4>& rgba) {
  Frame& frame = frames_[next_];
  // Calls 1 to 5 use slots 0, 1, 2, 3, 0; the fifth waits for the first's fence.
  next_ = (next_ + 1) % frames_.size();
  Retire(frame);
  const ImageDescription& description = target.image->Description();
  const vk::RenderPass pass = PassFor(static_cast<vk::Format>(description.format), target.finalLayout);
  if (!pass) return false;
  const vk::ImageView view = target.image->View();
  // Made per call for the target's view and kept in the slot until the slot is retired.
  const vk::FramebufferCreateInfo framebufferInfo({}, pass, 1, &view, description.width, description.Height(), 1);
  if (device_.Handle().createFramebuffer(&framebufferInfo, nullptr, &frame.framebuffer) != vk::Result::eSuccess)
    return false;
  if (!frame.fence->Reset() || !frame.commands->Begin(vk::CommandBufferUsageFlagBits::eOneTimeSubmit)) return false;
  vk::ClearValue clear;
  clear.color = vk::ClearColorValue(rgba);
  const vk::RenderPassBeginInfo begin(pass, frame.framebuffer,
                                      vk::Rect2D({0, 0}, {description.width, description.Height()}), 1, &clear);
  // No commands inside the pass: the clear load at its start does the work.
  frame.commands->Handle().beginRenderPass(&begin, vk::SubpassContents::eInline);
  frame.commands->Handle().endRenderPass();
  if (!frame.commands->End()) return false;
  SubmitDescription submit;
  submit.commandBuffer = frame.commands.get();
  submit.signalSemaphore = target.semaphore;
  submit.fence = frame.fence.get();
  // True only after a successful submit, so Retire waits only on fences that will be signalled.
  frame.inFlight = queue_->Submit(submit);
  return frame.inFlight;
}

}  // namespace vorn
