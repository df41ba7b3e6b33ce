// The per-frame allocator: streamed memory carved from 1 MiB software buffers, descriptor pools that grow
// when one is full or runs dry, a framebuffer per request, command buffers, and the return of all of it
// at the reset after the frame's fence; and one frame drawn for real with what it hands out.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <utility>

#include "engine/managers/BufferManager.h"
#include "engine/managers/GraphicsPipelineDescription.h"
#include "engine/managers/PipelineManager.h"
#include "engine/managers/TransientAllocator.h"
#include "engine/shaders/ShaderManager.h"
#include "engine/shaders/ShaderProgram.h"
#include "tests/support/ManagerFixture.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanPipeline.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanSoftwareBuffer.h"
#include "vulkan/VulkanStagingBuffer.h"

namespace vorn {
namespace {

constexpr uint64_t kMiB = 1048576;

uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

bool SameBuffer(const Handle& a, const Handle& b) { return a.Index() == b.Index() && a.Id() == b.Id(); }

TEST(TransientAllocatorAlignmentTest, StreamOffsetsSuitFlushesUniformsAndStorage) {
  struct Case {
    vk::DeviceSize atom, uniform, storage, expected;
  };
  const Case cases[] = {
      {64, 4, 4, 64},      // a software renderer
      {64, 256, 32, 256},  // uniform offsets coarser than the atom
      {128, 16, 16, 128},  // the atom coarsest
      {64, 64, 256, 256},  // storage offsets coarser still
      {0, 0, 0, 1},        // limits left empty
  };
  for (const Case& c : cases) {
    vk::PhysicalDeviceLimits limits;
    limits.nonCoherentAtomSize = c.atom;
    limits.minUniformBufferOffsetAlignment = c.uniform;
    limits.minStorageBufferOffsetAlignment = c.storage;
    EXPECT_EQ(TransientAllocator::StreamAlignment(limits), c.expected)
        << c.atom << " " << c.uniform << " " << c.storage;
  }
}

class TransientAllocatorTest : public ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    if (HasFatalFailure()) return;
    BufferMakers makers;
    makers.software = [this](const VulkanDevice& device) {
      return softwareMaker_.Fail() ? nullptr : VulkanSoftwareBuffer::Create(device);
    };
    buffers_ = BufferManager::Create(Device(), bins_, std::move(makers));
    shaders_ = std::make_unique<ShaderManager>(&Device());
    pipelines_ = std::make_unique<PipelineManager>(Device(), *shaders_);
    allocator_ = MakeAllocator();
  }
  void DestroyManagers() override {
    allocator_.reset();
    for (vk::DescriptorSetLayout layout : layouts_) Device().Handle().destroyDescriptorSetLayout(layout);
    layouts_.clear();
    pipelines_.reset();
    program_ = ProgramHandle();
    shaders_.reset();
    buffers_.reset();
  }

  std::unique_ptr<TransientAllocator> MakeAllocator(TransientAllocator::SetAllocator sets = {}) {
    return std::make_unique<TransientAllocator>(Device(), *buffers_, *pipelines_, std::move(sets));
  }

  vk::DescriptorSetLayout Layout(vk::DescriptorType type, uint32_t count) {
    const vk::DescriptorSetLayoutBinding binding(0, type, count, vk::ShaderStageFlagBits::eFragment);
    const vk::DescriptorSetLayoutCreateInfo info({}, 1, &binding);
    vk::DescriptorSetLayout layout;
    EXPECT_EQ(Device().Handle().createDescriptorSetLayout(&info, nullptr, &layout), vk::Result::eSuccess);
    layouts_.push_back(layout);
    return layout;
  }

  std::string SoftwareLine() const {
    const std::string text = buffers_->Statistics();
    return text.substr(text.find("Software: "));
  }

  FailingMaker softwareMaker_;
  std::unique_ptr<BufferManager> buffers_;
  std::unique_ptr<ShaderManager> shaders_;
  std::unique_ptr<PipelineManager> pipelines_;
  std::unique_ptr<TransientAllocator> allocator_;
  std::vector<vk::DescriptorSetLayout> layouts_;
  ProgramHandle program_;
};

TEST_F(TransientAllocatorTest, ConstructionMakesThreeCommandPoolsAndOneDescriptorPool) {
  EXPECT_NE(allocator_->GraphicsPool(), nullptr);
  EXPECT_NE(allocator_->ComputePool(), nullptr);
  EXPECT_NE(allocator_->TransferPool(), nullptr);
  EXPECT_EQ(allocator_->DescriptorPoolCount(), 1u);
  EXPECT_TRUE(log_.Errors().empty());
}

TEST_F(TransientAllocatorTest, StreamsShareAlignedBuffersAndSpillToNewOnes) {
  const uint64_t a = allocator_->Alignment();
  const StreamAllocation first = allocator_->AllocateStream(1000);
  const StreamAllocation second = allocator_->AllocateStream(1000);
  ASSERT_TRUE(first.IsValid() && second.IsValid());
  EXPECT_EQ(first.offset, 0u);
  EXPECT_EQ(second.offset, AlignUp(1000, a));
  // With an alignment of 64 (this software driver's atom) the second range starts at 1024.
  if (a == 64) {
    EXPECT_EQ(second.offset, 1024u);
  }
  EXPECT_EQ(second.size, 1000u);
  EXPECT_TRUE(SameBuffer(first.buffer, second.buffer));
  EXPECT_EQ(first.buffer.extra.size, kMiB);
  EXPECT_EQ(static_cast<uint8_t*>(second.host), static_cast<uint8_t*>(first.buffer.extra.mapped) + second.offset);
  EXPECT_EQ(allocator_->StreamBufferCount(), 1u);

  // Filling the buffer to its last byte stays in it; one byte more spills into a fresh one at offset 0.
  const uint64_t rest = kMiB - AlignUp(second.offset + second.size, a);
  const StreamAllocation tail = allocator_->AllocateStream(rest);
  ASSERT_TRUE(tail.IsValid());
  EXPECT_TRUE(SameBuffer(tail.buffer, first.buffer));
  EXPECT_EQ(tail.offset + tail.size, kMiB);
  const StreamAllocation spilled = allocator_->AllocateStream(1);
  ASSERT_TRUE(spilled.IsValid());
  EXPECT_FALSE(SameBuffer(spilled.buffer, first.buffer));
  EXPECT_EQ(spilled.offset, 0u);

  // A whole MiB needs a buffer of its own; more than that is refused with every field empty.
  const StreamAllocation whole = allocator_->AllocateStream(kMiB);
  ASSERT_TRUE(whole.IsValid());
  EXPECT_EQ(whole.offset, 0u);
  EXPECT_FALSE(SameBuffer(whole.buffer, spilled.buffer));
  const StreamAllocation tooLarge = allocator_->AllocateStream(kMiB + 1);
  EXPECT_FALSE(tooLarge.buffer.IsValid());
  EXPECT_EQ(tooLarge.buffer.extra.mapped, nullptr);
  EXPECT_EQ(tooLarge.offset, 0u);
  EXPECT_EQ(tooLarge.size, 0u);
  EXPECT_EQ(tooLarge.host, nullptr);
  EXPECT_EQ(allocator_->StreamBufferCount(), 3u);

  // Ranges do not overlap: each keeps what was written into it.
  const std::array<const StreamAllocation*, 5> all{&first, &second, &tail, &spilled, &whole};
  for (size_t i = 0; i < all.size(); ++i) std::memset(all[i]->host, int(i + 1), all[i]->size);
  for (size_t i = 0; i < all.size(); ++i) {
    const auto* bytes = static_cast<const uint8_t*>(all[i]->host);
    EXPECT_EQ(bytes[0], i + 1) << i;
    EXPECT_EQ(bytes[all[i]->size - 1], i + 1) << i;
  }
  EXPECT_TRUE(allocator_->FlushStreams());
}

// Streams are the one thing several threads ask for at once: their ranges must never overlap.
TEST_F(TransientAllocatorTest, StreamsAskedFromTwoThreadsDoNotOverlap) {
  constexpr int kPerThread = 20000;
  constexpr uint64_t kRange = 100;
  std::vector<StreamAllocation> ranges[2];
  std::atomic<int> ready{0};
  const auto ask = [&](int thread) {
    // Both start together so their requests interleave.
    ++ready;
    while (ready < 2) std::this_thread::yield();
    for (int i = 0; i < kPerThread; ++i) {
      StreamAllocation range = allocator_->AllocateStream(kRange);
      if (range.IsValid()) std::memset(range.host, thread + 1, kRange);
      ranges[thread].push_back(std::move(range));
    }
  };
  std::thread other(ask, 1);
  ask(0);
  other.join();
  std::set<std::pair<uint64_t, uint64_t>> starts;  // (buffer slot, offset)
  for (int thread = 0; thread < 2; ++thread) {
    for (const StreamAllocation& range : ranges[thread]) {
      ASSERT_TRUE(range.IsValid());
      EXPECT_EQ(range.offset % allocator_->Alignment(), 0u);
      EXPECT_LE(range.offset + range.size, kMiB);
      EXPECT_TRUE(starts.emplace(range.buffer.Index(), range.offset).second);
      const auto* bytes = static_cast<const uint8_t*>(range.host);
      EXPECT_EQ(bytes[0], thread + 1);
      EXPECT_EQ(bytes[kRange - 1], thread + 1);
    }
  }
  // 40000 ranges of 100 bytes, each taking at least 100: no fewer than four buffers.
  EXPECT_GE(allocator_->StreamBufferCount(), 4u);
}

TEST_F(TransientAllocatorTest, StreamBuffersGoBackToTheBufferManagerOnlyAtReset) {
  StreamAllocation held = allocator_->AllocateStream(kMiB);
  ASSERT_TRUE(allocator_->AllocateStream(kMiB).IsValid());
  held = StreamAllocation();
  // The allocator still holds both buffers for its frame.
  buffers_->Collect();
  EXPECT_EQ(SoftwareLine().substr(0, 16), "Software: 2 / 0 ");
  allocator_->Reset();
  EXPECT_EQ(allocator_->StreamBufferCount(), 0u);
  buffers_->Collect();
  EXPECT_EQ(SoftwareLine().substr(0, 16), "Software: 0 / 2 ");
  // The next frame's streams reuse them instead of making new ones.
  const StreamAllocation next = allocator_->AllocateStream(10);
  ASSERT_TRUE(next.IsValid());
  EXPECT_EQ(next.offset, 0u);
  EXPECT_EQ(SoftwareLine().substr(0, 16), "Software: 1 / 1 ");
}

TEST_F(TransientAllocatorTest, StreamFailsWhenNoSoftwareBufferCanBeMade) {
  // The first attempt and the retry after reclamation both fail.
  softwareMaker_.failures = 2;
  const StreamAllocation failed = allocator_->AllocateStream(16);
  EXPECT_FALSE(failed.IsValid());
  EXPECT_FALSE(failed.buffer.IsValid());
  EXPECT_EQ(failed.host, nullptr);
  EXPECT_EQ(allocator_->StreamBufferCount(), 0u);
  EXPECT_EQ(RetryWarnings(), 1u);
  // The next request makes one.
  EXPECT_TRUE(allocator_->AllocateStream(16).IsValid());
}

TEST_F(TransientAllocatorTest, FullPoolsGrowAndResetKeepsThemForTheNextFrame) {
  const vk::DescriptorSetLayout layout = Layout(vk::DescriptorType::eUniformBuffer, 1);
  std::set<VkDescriptorSet> sets;
  for (int frame = 0; frame < 2; ++frame) {
    sets.clear();
    for (uint32_t i = 0; i < TransientAllocator::kSetsPerPool; ++i) {
      const vk::DescriptorSet set = allocator_->AllocateDescriptorSet(layout);
      ASSERT_TRUE(set) << i;
      sets.insert(set);
    }
    // The first frame has made one pool so far; the next reuses both of the first frame's.
    EXPECT_EQ(allocator_->DescriptorPoolCount(), frame == 0 ? 1u : 2u) << frame;
    // The 129th set of a frame comes from a second pool.
    const vk::DescriptorSet extra = allocator_->AllocateDescriptorSet(layout);
    ASSERT_TRUE(extra);
    EXPECT_FALSE(sets.count(extra));
    EXPECT_EQ(allocator_->DescriptorPoolCount(), 2u) << frame;
    EXPECT_EQ(allocator_->DescriptorSetCount(), 129u);
    EXPECT_EQ(sets.size(), size_t{TransientAllocator::kSetsPerPool});
    allocator_->Reset();
    EXPECT_EQ(allocator_->DescriptorSetCount(), 0u);
  }
  EXPECT_TRUE(log_.Errors().empty());
}

// A pool can run out of one descriptor type before its last set, and a driver may then refuse a set
// (the software driver here never does, so the refusals are staged).
TEST_F(TransientAllocatorTest, APoolThatRunsDryHandsOverToTheNextOne) {
  const vk::DescriptorSetLayout layout = Layout(vk::DescriptorType::eCombinedImageSampler, 5);
  struct Case {
    const char* name;
    vk::Result refusal;
    int refuseFrom;   // calls before this one reach the driver
    int refuseUntil;  // calls from this one on reach the driver again
    bool served;
    size_t pools;
    const char* error;  // the one message logged
  };
  const Case cases[] = {
      // 102 sets use 510 of 512 samplers; the 103rd goes to a new pool.
      {"out of pool memory", vk::Result::eErrorOutOfPoolMemory, 102, 103, true, 2, nullptr},
      {"fragmented", vk::Result::eErrorFragmentedPool, 102, 103, true, 2, nullptr},
      // A fresh pool refusing as well: the layout cannot be served, and no further pools pile up.
      {"refused everywhere", vk::Result::eErrorOutOfPoolMemory, 102, 1000, false, 2,
       "Failed creating descriptor set, error: ErrorOutOfPoolMemory"},
      // Any other error is no reason to move on.
      {"device memory", vk::Result::eErrorOutOfDeviceMemory, 102, 1000, false, 1,
       "Failed creating descriptor set, error: ErrorOutOfDeviceMemory"},
  };
  for (const Case& c : cases) {
    int calls = 0;
    auto allocator =
        MakeAllocator([&](vk::Device device, const vk::DescriptorSetAllocateInfo& info, vk::DescriptorSet* set) {
          const int call = calls++;
          if (call >= c.refuseFrom && call < c.refuseUntil) return c.refusal;
          return device.allocateDescriptorSets(&info, set);
        });
    for (int i = 0; i < c.refuseFrom; ++i) ASSERT_TRUE(allocator->AllocateDescriptorSet(layout)) << c.name << i;
    log_.Clear();
    const vk::DescriptorSet set = allocator->AllocateDescriptorSet(layout);
    EXPECT_EQ(bool(set), c.served) << c.name;
    EXPECT_EQ(allocator->DescriptorPoolCount(), c.pools) << c.name;
    if (c.error) {
      EXPECT_EQ(log_.Messages(LogError), std::vector<std::string>{c.error}) << c.name;
      EXPECT_EQ(log_.Lines().size(), 1u) << c.name;  // nothing at the other levels either
    } else {
      EXPECT_TRUE(log_.Lines().empty()) << c.name;
    }
    // Asking again neither grows the pools without end nor loses the sets already made.
    if (!c.served) {
      EXPECT_FALSE(allocator->AllocateDescriptorSet(layout)) << c.name;
      EXPECT_EQ(allocator->DescriptorPoolCount(), c.pools) << c.name;
    }
    EXPECT_EQ(allocator->DescriptorSetCount(), size_t(c.refuseFrom) + (c.served ? 1 : 0)) << c.name;
    // The pool marked full is used again after the reset.
    allocator->Reset();
    calls = 100000;
    ASSERT_TRUE(allocator->AllocateDescriptorSet(layout)) << c.name;
    EXPECT_EQ(allocator->DescriptorPoolCount(), c.pools) << c.name;
  }
}

TEST_F(TransientAllocatorTest, EveryFramebufferRequestMakesItsOwnUntilReset) {
  ImageDescription imageDescription;
  imageDescription.format = VK_FORMAT_R8G8B8A8_UNORM;
  imageDescription.width = 8;
  imageDescription.height = 8;
  const auto image = VulkanImage::Create(Device(), imageDescription);
  ASSERT_NE(image, nullptr);
  FramebufferDescription description;
  description.width = 8;
  description.height = 8;
  description.renderPass.colour = {
      {vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eColorAttachmentOptimal, vk::AttachmentLoadOp::eClear}};
  description.colourViews = {image->View()};
  VulkanFramebuffer* first = allocator_->GetFramebuffer(description);
  VulkanFramebuffer* second = allocator_->GetFramebuffer(description);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_NE(first->Handle(), second->Handle());
  EXPECT_EQ(first->Description().width, 8u);
  EXPECT_EQ(allocator_->FramebufferCount(), 2u);
  // Both share the one render pass the pipeline manager keeps.
  EXPECT_EQ(pipelines_->RenderPassCount(), 1u);
  allocator_->Reset();
  EXPECT_EQ(allocator_->FramebufferCount(), 0u);
  EXPECT_EQ(pipelines_->RenderPassCount(), 1u);
}

TEST_F(TransientAllocatorTest, CommandBuffersAreDistinctPrimariesReturnedAtReset) {
  for (int frame = 0; frame < 2; ++frame) {
    std::set<VkCommandBuffer> handles;
    for (int i = 0; i < 3; ++i) {
      VulkanCommandBuffer* buffer = allocator_->AllocateCommandBuffer();
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(&buffer->Pool(), allocator_->GraphicsPool());
      ASSERT_TRUE(buffer->Begin(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
      ASSERT_TRUE(buffer->End());
      handles.insert(buffer->Handle());
    }
    VulkanCommandBuffer* transfer = allocator_->AllocateTransferCommandBuffer();
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(&transfer->Pool(), allocator_->TransferPool());
    EXPECT_EQ(handles.size(), 3u);
    EXPECT_EQ(allocator_->CommandBufferCount(), 4u);
    allocator_->Reset();
    EXPECT_EQ(allocator_->CommandBufferCount(), 0u);
  }
}

// One frame as a pass records it: a colour from streamed memory at a non-zero offset, bound through a
// descriptor set, drawn into a framebuffer with a command buffer, all from the allocator; then the reset
// after the fence and a second frame with another colour through the recycled objects.
TEST_F(TransientAllocatorTest, DescriptorSetDrawsAStreamedColourAcrossResets) {
  constexpr uint32_t kSize = 4;
  program_ = shaders_->CreateProgram(
      "#version 450\nvoid main() {\n"
      "  vec2 p = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);\n"
      "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n}\n",
      "#version 450\nlayout(set = 0, binding = 0) uniform Colour { vec4 colour; };\n"
      "layout(location = 0) out vec4 c;\nvoid main() { c = colour; }\n");
  ASSERT_TRUE(program_.IsValid());
  GraphicsPipelineDescription pipelineDescription;
  pipelineDescription.renderPass.colour = {
      {vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eTransferSrcOptimal, vk::AttachmentLoadOp::eClear}};
  pipelineDescription.program = program_;
  VulkanPipeline* pipeline = pipelines_->GetGraphicsPipeline(pipelineDescription);
  ASSERT_NE(pipeline, nullptr);
  const ShaderProgram* program = shaders_->GetProgramObject(program_);
  ASSERT_TRUE(program && program->SetLayouts().size() == 1);

  ImageDescription imageDescription;
  imageDescription.format = VK_FORMAT_R8G8B8A8_UNORM;
  imageDescription.width = kSize;
  imageDescription.height = kSize;
  const auto image = VulkanImage::Create(Device(), imageDescription);
  const auto readback = VulkanStagingBuffer::Create(Device(), kSize * kSize * 4);
  const auto fence = VulkanFence::Create(Device());
  VulkanQueue* queue = Device().Queue(*Device().Physical().graphicsFamily);
  ASSERT_TRUE(image && readback && fence && queue);

  using Colour = std::array<float, 4>;
  using Pixel = std::array<uint8_t, 4>;
  const Colour colours[] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
  const Pixel pixels[] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
  for (int frame = 0; frame < 2; ++frame) {
    // Something streamed before the colour, so the colour's range does not start at the buffer's start.
    ASSERT_TRUE(allocator_->AllocateStream(20).IsValid());
    const StreamAllocation uniform = allocator_->AllocateStream(sizeof(Colour));
    ASSERT_TRUE(uniform.IsValid());
    ASSERT_GT(uniform.offset, 0u);
    std::memcpy(uniform.host, colours[frame].data(), sizeof(Colour));
    ASSERT_TRUE(allocator_->FlushStreams());
    const VulkanSoftwareBuffer* buffer = buffers_->GetSoftware(uniform.buffer);
    ASSERT_NE(buffer, nullptr);

    const vk::DescriptorSet set = allocator_->AllocateDescriptorSet(program->SetLayouts()[0]);
    ASSERT_TRUE(set);
    const vk::DescriptorBufferInfo bufferInfo(buffer->Handle(), uniform.offset, uniform.size);
    const vk::WriteDescriptorSet write(set, 0, 0, 1, vk::DescriptorType::eUniformBuffer, nullptr, &bufferInfo);
    Device().Handle().updateDescriptorSets(1, &write, 0, nullptr);

    VulkanFramebuffer* framebuffer = allocator_->GetFramebuffer(
        FramebufferDescription{kSize, kSize, pipelineDescription.renderPass, {image->View()}, {}});
    VulkanCommandBuffer* commands = allocator_->AllocateCommandBuffer();
    ASSERT_TRUE(framebuffer && commands);
    const VulkanRenderPass* renderPass = pipelines_->GetRenderPass(pipelineDescription.renderPass);
    ASSERT_TRUE(commands->Begin(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
    const vk::CommandBuffer c = commands->Handle();
    const vk::ClearValue clear(vk::ClearColorValue(std::array<float, 4>{0, 1, 0, 1}));
    c.beginRenderPass(
        vk::RenderPassBeginInfo(renderPass->Handle(), framebuffer->Handle(), vk::Rect2D({0, 0}, {kSize, kSize}), clear),
        vk::SubpassContents::eInline);
    c.bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline->Handle());
    c.bindDescriptorSets(vk::PipelineBindPoint::eGraphics, pipeline->Layout(), 0, 1, &set, 0, nullptr);
    const vk::Viewport viewport(0, 0, float(kSize), float(kSize), 0, 1);
    const vk::Rect2D scissor({0, 0}, {kSize, kSize});
    c.setViewport(0, 1, &viewport);
    c.setScissor(0, 1, &scissor);
    c.draw(3, 1, 0, 0);
    c.endRenderPass();
    // The render pass's final layout transition runs after the subpass: wait for all of it.
    const vk::MemoryBarrier written(vk::AccessFlagBits::eColorAttachmentWrite | vk::AccessFlagBits::eMemoryWrite,
                                    vk::AccessFlagBits::eTransferRead);
    c.pipelineBarrier(vk::PipelineStageFlagBits::eAllCommands, vk::PipelineStageFlagBits::eTransfer, {}, 1, &written, 0,
                      nullptr, 0, nullptr);
    const vk::BufferImageCopy region(0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1),
                                     {0, 0, 0}, {kSize, kSize, 1});
    c.copyImageToBuffer(image->Handle(), vk::ImageLayout::eTransferSrcOptimal, readback->Handle(), 1, &region);
    const vk::MemoryBarrier toHost(vk::AccessFlagBits::eTransferWrite, vk::AccessFlagBits::eHostRead);
    c.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eHost, {}, 1, &toHost, 0,
                      nullptr, 0, nullptr);
    ASSERT_TRUE(commands->End());
    ASSERT_TRUE(fence->Reset());
    ASSERT_TRUE(queue->Submit(SubmitDescription{commands, nullptr, {}, nullptr, fence.get()}));
    ASSERT_TRUE(fence->Wait());

    ASSERT_TRUE(readback->Invalidate(0, VK_WHOLE_SIZE));
    const auto* bytes = static_cast<const uint8_t*>(readback->Mapped());
    const size_t centre = 4 * (kSize * kSize / 2 + kSize / 2);
    EXPECT_EQ((Pixel{bytes[centre], bytes[centre + 1], bytes[centre + 2], bytes[centre + 3]}), pixels[frame]) << frame;
    // The frame's fence has signalled: everything goes back.
    allocator_->Reset();
    buffers_->Collect();
  }
  EXPECT_EQ(allocator_->DescriptorPoolCount(), 1u);
  // The fixture fails the test on any validation error in recording, submission or the resets.
}

}  // namespace
}  // namespace vorn
