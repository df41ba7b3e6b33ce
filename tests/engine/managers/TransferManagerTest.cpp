// The transfer manager: uploads read back byte for byte, finishing before and after the GPU is done,
// the in-flight budget, dropped transfers and their collection, refused starts and statistics.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/managers/BufferManager.h"
#include "engine/managers/ImageManager.h"
#include "engine/managers/TransferManager.h"
#include "tests/support/ManagerFixture.h"
#include "vulkan/ImageFormat.h"
#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanCommandPool.h"
#include "vulkan/VulkanFence.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRgba8 = VK_FORMAT_R8G8B8A8_UNORM;
constexpr uint64_t kKiB = 1024;

ImageDescription Describe(uint32_t width, uint32_t height, uint32_t format = kRgba8, uint32_t layers = 0) {
  ImageDescription description;
  description.kind = layers > 1 ? ImageDescription::Image2DArray : ImageDescription::Image2D;
  description.width = width;
  description.height = height;
  description.format = format;
  description.arrayLayers = layers;
  return description;
}

// Tightly packed size of every layer of mip level 0 as ImageFormat computes it; ReadImage reads
// back exactly this many bytes, so pattern and read-back compare one to one.
uint64_t BytesOf(const ImageDescription& description) { return ImageFormat::MemorySize(description); }

// No two neighbouring bytes alike and no period of a power of two, so a shifted or short copy shows.
std::vector<uint8_t> Pattern(uint64_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  // Each byte stays below 251; with seed 1, byte 0 is (0 + 0 + 29 + 1) % 251 = 30 and byte 1 is
  // 161, and the seed term shifts the whole pattern so uploads in one test differ.
  for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + (i >> 8) * 7 + seed * 29 + 1) % 251);
  return bytes;
}

// Holds the graphics queue on a host-set event, so the uploads queued behind it stay unfinished until
// the test opens it.
class QueueGate {
 public:
  // Submits one command buffer that waits on an unsignalled event from the host stage; its fence
  // signals only after Open sets the event.
  explicit QueueGate(VulkanDevice& device) : device_(device) {
    VulkanQueue* queue = device.Queue(*device.Physical().graphicsFamily);
    pool_ = VulkanCommandPool::Create(device, *queue, false);
    commands_ = VulkanCommandBuffer::Allocate(*pool_);
    fence_ = VulkanFence::Create(device);
    const vk::EventCreateInfo info;
    // A new Vulkan event starts unsignalled, so the wait recorded below blocks until Open.
    EXPECT_EQ(device.Handle().createEvent(&info, nullptr, &event_), vk::Result::eSuccess);
    EXPECT_TRUE(commands_->Begin(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
    // Source stage host matches the host-side setEvent; destination all commands holds back
    // everything queued after this point.
    commands_->Handle().waitEvents(1, &event_, vk::PipelineStageFlagBits::eHost,
                                   vk::PipelineStageFlagBits::eAllCommands, 0, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_TRUE(commands_->End());
    SubmitDescription submit;
    submit.commandBuffer = commands_.get();
    submit.fence = fence_.get();
    EXPECT_TRUE(queue->Submit(submit));
  }
  // Opens before waiting, since the fence can only signal once the event is set; the event is
  // destroyed only after the fence shows the waiting command buffer is done.
  ~QueueGate() {
    Open();
    fence_->Wait();
    device_.Handle().destroyEvent(event_);
  }
  void Open() { EXPECT_EQ(device_.Handle().setEvent(event_), vk::Result::eSuccess); }

 private:
  // Held by reference, so the gate must be destroyed before the device.
  VulkanDevice& device_;
  std::unique_ptr<VulkanCommandPool> pool_;
  std::unique_ptr<VulkanCommandBuffer> commands_;
  std::unique_ptr<VulkanFence> fence_;
  vk::Event event_;
};

// Runs `work` on a thread of its own and tells whether it has returned yet.
class Blocking {
 public:
  // The thread starts in the initializer list; done_ is declared before thread_, so it is already
  // constructed when the thread may set it.
  explicit Blocking(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          work();
          done_ = true;
        }) {}
  // Joins so that work, which may capture locals by reference, ends before they go.
  ~Blocking() { Join(); }
  // True only after work has returned; a false result after a delay is what the tests take as
  // blocked.
  bool Done() const { return done_; }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class TransferManagerTest : public ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    // Image creation goes through imageMaker_ so a test can make it fail.
    images_ = ImageManager::Create(Device(), bins_, [this](const VulkanDevice& device, const ImageDescription& d) {
      return imageMaker_.Fail() ? nullptr : VulkanImage::Create(device, d);
    });
    ASSERT_NE(images_, nullptr);
    BufferMakers makers;
    // Staging buffers go through stagingMaker_, device-local ones through hardwareMaker_, each
    // failing on its own count.
    makers.staging = [this](const VulkanDevice& device, uint64_t size) {
      return stagingMaker_.Fail() ? nullptr : VulkanStagingBuffer::Create(device, size);
    };
    // Device-local buffers may also be copied from, so the tests can read them back.
    makers.hardware = [this](const VulkanDevice& device, vk::BufferUsageFlags usage, uint64_t size) {
      return hardwareMaker_.Fail()
                 ? nullptr
                 : VulkanHardwareBuffer::Create(device, usage | vk::BufferUsageFlagBits::eTransferSrc, size);
    };
    buffers_ = BufferManager::Create(Device(), bins_, std::move(makers));
    // The transfer manager keeps references to images_ and buffers_, so DestroyManagers drops it
    // before them.
    transfers_ = TransferManager::Create(Device(), *images_, *buffers_, bins_);
    ASSERT_NE(transfers_, nullptr);
  }
  void DestroyManagers() override {
    transfers_.reset();
    buffers_.reset();
    images_.reset();
  }

  // A staging buffer holding `bytes` at `offset`.
  StagingRegion Stage(const std::vector<uint8_t>& bytes, uint64_t offset = 0) {
    // Acquired for offset plus size so the bytes fit after the offset; e.g. 3 bytes at offset 5
    // need an 8-byte buffer.
    StagingHandle staging = buffers_->AcquireStaging(offset + bytes.size());
    EXPECT_TRUE(staging.IsValid());
    if (staging.IsValid())
      std::memcpy(static_cast<uint8_t*>(staging.extra.mapped) + offset, bytes.data(), bytes.size());
    // The region takes the handle, so the staging buffer stays referenced for as long as the
    // region or a transfer made from it.
    return StagingRegion{std::move(staging), offset};
  }

  // Copies through copy into a fresh host-visible buffer, then a barrier makes the transfer write
  // visible to host reads; the bytes are read only after RunCommands has returned.
  std::vector<uint8_t> ReadBack(uint64_t size, const std::function<void(vk::CommandBuffer, vk::Buffer)>& copy) {
    std::unique_ptr<VulkanStagingBuffer> target = VulkanStagingBuffer::Create(Device(), size);
    EXPECT_NE(target, nullptr);
    if (!target) return {};
    EXPECT_TRUE(RunCommands([&](vk::CommandBuffer commands) {
      copy(commands, target->Handle());
      const vk::BufferMemoryBarrier toHost(vk::AccessFlagBits::eTransferWrite, vk::AccessFlagBits::eHostRead,
                                           VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, target->Handle(), 0,
                                           VK_WHOLE_SIZE);
      commands.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eHost, {}, 0, nullptr,
                               1, &toHost, 0, nullptr);
    }));
    // Invalidation makes device writes visible through the mapping when the memory is not
    // host-coherent.
    EXPECT_TRUE(target->Invalidate(0, size));
    const auto* mapped = static_cast<const uint8_t*>(target->Mapped());
    return std::vector<uint8_t>(mapped, mapped + size);
  }

  std::vector<uint8_t> ReadVertices(const VertexHandle& handle, uint64_t size) {
    VulkanHardwareBuffer* buffer = buffers_->GetVertex(handle);
    EXPECT_NE(buffer, nullptr);
    if (!buffer) return {};
    return ReadBack(size, [&](vk::CommandBuffer commands, vk::Buffer target) {
      // Copies from offset 0 of the vertex buffer whatever the staging offset was, so a transfer
      // must place the data at the start of its destination.
      const vk::BufferCopy region(0, 0, size);
      commands.copyBuffer(buffer->Handle(), target, 1, &region);
    });
  }

  // Every layer of mip level 0, tightly packed; leaves the image ready to be copied from.
  std::vector<uint8_t> ReadImage(const ImageHandle& handle) {
    VulkanImage* image = images_->GetImage(handle);
    EXPECT_NE(image, nullptr);
    if (!image) return {};
    const ImageDescription& description = image->Description();
    return ReadBack(BytesOf(description), [&](vk::CommandBuffer commands, vk::Buffer target) {
      const vk::ImageSubresourceRange range(vk::ImageAspectFlagBits::eColor, 0, 1, 0, description.Layers());
      // The old layout is given as shader read only, so the test expects a finished upload to
      // leave the image in that layout.
      const vk::ImageMemoryBarrier toSource({}, vk::AccessFlagBits::eTransferRead,
                                            vk::ImageLayout::eShaderReadOnlyOptimal,
                                            vk::ImageLayout::eTransferSrcOptimal, VK_QUEUE_FAMILY_IGNORED,
                                            VK_QUEUE_FAMILY_IGNORED, image->Handle(), range);
      commands.pipelineBarrier(vk::PipelineStageFlagBits::eAllCommands, vk::PipelineStageFlagBits::eTransfer, {}, 0,
                               nullptr, 0, nullptr, 1, &toSource);
      // Zero row length and image height mean tightly packed under the Vulkan rules, matching the
      // size from BytesOf.
      const vk::BufferImageCopy region(
          0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, description.Layers()),
          vk::Offset3D(0, 0, 0), vk::Extent3D(description.width, description.Height(), 1));
      commands.copyImageToBuffer(image->Handle(), vk::ImageLayout::eTransferSrcOptimal, target, 1, &region);
    });
  }

  // Counts every error logged so far in the test, not only the last step's.
  size_t Errors() const { return log_.Errors().size(); }

  FailingMaker imageMaker_;
  FailingMaker stagingMaker_;
  FailingMaker hardwareMaker_;
  std::unique_ptr<ImageManager> images_;
  std::unique_ptr<BufferManager> buffers_;
  std::unique_ptr<TransferManager> transfers_;
};

TEST_F(TransferManagerTest, VertexDataArrivesExactly) {
  struct Case {
    uint64_t size;
    uint64_t offset;
  };
  // Odd sizes and offsets, a class boundary and a size past the largest staging class rounding.
  const Case cases[] = {{1, 0}, {3, 5}, {4097, 0}, {65536, 0}, {65537, 13}, {100003, 256}, {300000, 1}};
  uint32_t seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes at offset " << c.offset);
    const std::vector<uint8_t> data = Pattern(c.size, ++seed);
    // The destination handle exists right after the start, before any finish.
    TransferHandle<VertexHandle> transfer = transfers_->StartVertexTransfer(Stage(data, c.offset));
    ASSERT_TRUE(transfer.IsValid());
    ASSERT_TRUE(transfer.resource.IsValid());
    const VertexHandle vertices = transfers_->FinishVertexTransfer(transfer);
    // Finish hands over the very destination named by the start.
    ASSERT_TRUE(vertices == transfer.resource);
    // Compared from byte 0, so an ignored or doubled staging offset shows as a mismatch.
    EXPECT_EQ(ReadVertices(vertices, c.size), data);
  }
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(TransferManagerTest, PixelDataArrivesExactly) {
  struct Case {
    ImageDescription description;
    uint64_t offset;
  };
  // R16G16B16A16_SFLOAT has 8-byte texels, so offset 8 is a multiple of both 4 and the texel size,
  // as a start requires; 1920x1080 RGBA8 is 8294400 bytes.
  const Case cases[] = {
      {Describe(1, 1), 0},
      {Describe(17, 5), 0},
      {Describe(13, 7, VK_FORMAT_R8_UNORM), 0},  // rows of an odd byte count
      {Describe(31, 3, VK_FORMAT_R16G16B16A16_SFLOAT), 8},
      {Describe(5, 3, kRgba8, 3), 0},  // every layer of an array
      {Describe(64, 48), 256},
      {Describe(1920, 1080), 0},
  };
  uint32_t seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description.Text() + " at offset " + std::to_string(c.offset));
    const std::vector<uint8_t> pixels = Pattern(BytesOf(c.description), ++seed);
    TransferHandle<ImageHandle> transfer = transfers_->StartImageTransfer(Stage(pixels, c.offset), c.description);
    ASSERT_TRUE(transfer.IsValid());
    const ImageHandle image = transfers_->FinishImageTransfer(transfer);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(ReadImage(image), pixels);
  }
  // The host-data form stages the bytes itself.
  const ImageDescription description = Describe(9, 11);
  const std::vector<uint8_t> pixels = Pattern(BytesOf(description), 99);
  // The host-pointer form takes the size separately; here it equals the 9*11*4 = 396 bytes the
  // image needs.
  const ImageHandle image =
      transfers_->FinishImageTransfer(transfers_->StartImageTransfer(pixels.data(), pixels.size(), description));
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(ReadImage(image), pixels);
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(TransferManagerTest, FinishWaitsForTheGpuOnlyWhileTheUploadRuns) {
  const ImageDescription description = Describe(33, 17);
  const std::vector<uint8_t> pixels = Pattern(BytesOf(description), 3);
  const std::vector<uint8_t> data = Pattern(5000, 4);
  // Made before the starts so the uploads are queued behind the closed gate.
  auto gate = std::make_unique<QueueGate>(Device());
  TransferHandle<ImageHandle> imageTransfer = transfers_->StartImageTransfer(Stage(pixels), description);
  TransferHandle<VertexHandle> vertexTransfer = transfers_->StartVertexTransfer(Stage(data));
  ASSERT_TRUE(imageTransfer.IsValid());
  ASSERT_TRUE(vertexTransfer.IsValid());

  // Collection never waits: the unfinished uploads stay in flight.
  transfers_->Collect();
  // Both uploads count: 33*17*4 = 2244 plus 5000 gives 7244 bytes.
  EXPECT_EQ(transfers_->InFlightBytes(), pixels.size() + data.size());

  ImageHandle image;
  // Finish runs on its own thread because it is expected to block until the gate opens.
  Blocking finish([&] { image = transfers_->FinishImageTransfer(imageTransfer); });
  // A delay only: had finish returned without the GPU, Done would already read true.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(finish.Done()) << "finish returned before the GPU ran the upload";
  gate->Open();
  finish.Join();
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(ReadImage(image), pixels);

  // Once the fence has signalled, collection completes the upload and finish just hands it over.
  gate.reset();
  transfers_->Collect();
  EXPECT_EQ(transfers_->InFlightBytes(), 0u);
  // Finish after a collection that completed the upload just hands over the buffer.
  const VertexHandle vertices = transfers_->FinishVertexTransfer(vertexTransfer);
  ASSERT_TRUE(vertices.IsValid());
  EXPECT_EQ(ReadVertices(vertices, data.size()), data);
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(TransferManagerTest, FinishingTwiceOrWithoutAnUploadGivesNothing) {
  const TransferHandle<VertexHandle> vertexTransfer = transfers_->StartVertexTransfer(Stage(Pattern(64, 1)));
  EXPECT_TRUE(transfers_->FinishVertexTransfer(vertexTransfer).IsValid());
  const TransferHandle<ImageHandle> imageTransfer =
      transfers_->StartImageTransfer(Stage(Pattern(16, 2)), Describe(2, 2));
  EXPECT_TRUE(transfers_->FinishImageTransfer(imageTransfer).IsValid());
  struct Case {
    std::function<bool()> finish;
    const char* message;
  };
  const char* vertexMessage = "Cannot finish vertex transfer, there's no in-progress transfer for the passed in handle";
  const char* imageMessage = "Cannot finish image transfer, there's no in-progress transfer for the passed in handle";
  const Case cases[] = {
      {[&] { return transfers_->FinishVertexTransfer(vertexTransfer).IsValid(); }, vertexMessage},
      {[&] { return transfers_->FinishImageTransfer(imageTransfer).IsValid(); }, imageMessage},
      {[&] { return transfers_->FinishVertexTransfer({}).IsValid(); }, vertexMessage},
      // A transfer handle of one kind does not finish in the other kind's table.
      {[&] {
         const TransferHandle<ImageHandle> image =
             transfers_->StartImageTransfer(Stage(Pattern(16, 3)), Describe(2, 2));
         // Same slot and id as the image transfer but typed as a vertex transfer; the vertex table
         // must not accept it.
         const TransferHandle<VertexHandle> posing(static_cast<const Handle&>(image), VertexHandle());
         const bool finished = transfers_->FinishVertexTransfer(posing).IsValid();
         // The refused attempt left the image transfer in place, so it still finishes.
         EXPECT_TRUE(transfers_->FinishImageTransfer(image).IsValid());
         return finished;
       },
       vertexMessage},
  };
  for (const Case& c : cases) {
    log_.Clear();
    EXPECT_FALSE(c.finish());
    // Each refused finish logs exactly one error.
    EXPECT_EQ(log_.Errors().size(), 1u);
    EXPECT_TRUE(log_.Contains(LogError, c.message)) << c.message;
  }
}

TEST_F(TransferManagerTest, DroppedTransfersAreCollectedWithTheirStagingAndDestination) {
  const ImageDescription description = Describe(16, 16);
  auto gate = std::make_unique<QueueGate>(Device());
  {
    // Caller keeps neither the staging buffers nor the transfer handles.
    transfers_->StartVertexTransfer(Stage(Pattern(40000, 1)));
    transfers_->StartImageTransfer(Stage(Pattern(BytesOf(description), 2)), description);
  }
  // While the GPU may still read and write them, nothing is collected.
  bins_.CollectAll();
  // A second collection frees nothing either while the gate holds the uploads.
  bins_.CollectAll();
  // 40000 bytes and 16*16*4 = 1024 bytes both round to 0.0 MB.
  EXPECT_EQ(transfers_->Statistics(),
            "Pending Vertex Transfers: 1 (0.0MB)\nPending Index Transfers: 0 (0.0MB)\n"
            "Pending Uniform Transfers: 0 (0.0MB)\nPending Storage Transfers: 0 (0.0MB)\n"
            "Pending Image Transfers: 1 (0.0MB)");
  // Two staging buffers in the first figure and none in the second; once the transfers are gone, a
  // collection moves them to the second figure.
  EXPECT_NE(buffers_->Statistics().find("Staging: 2 / 0"), std::string::npos) << buffers_->Statistics();
  EXPECT_NE(buffers_->Statistics().find("Vertex: 1 / 0"), std::string::npos) << buffers_->Statistics();
  EXPECT_NE(images_->Statistics().find("Num Hot Images: 1\n"), std::string::npos);

  gate.reset();
  // After this every upload fence has signalled.
  ASSERT_TRUE(Device().WaitIdle());
  // The first collection after the fences signalled removes the transfers...
  bins_.CollectAll();
  EXPECT_EQ(transfers_->Statistics().find("Transfers: 1"), std::string::npos) << transfers_->Statistics();
  EXPECT_EQ(transfers_->InFlightBytes(), 0u);
  // ...and the next one takes staging buffers and destinations back to their managers.
  bins_.CollectAll();
  EXPECT_NE(buffers_->Statistics().find("Staging: 0 / 2"), std::string::npos) << buffers_->Statistics();
  EXPECT_NE(buffers_->Statistics().find("Vertex: 0 / 1"), std::string::npos) << buffers_->Statistics();
  EXPECT_NE(images_->Statistics().find("Num Hot Images: 0\n"), std::string::npos);
  // The destination image is cold, not destroyed, so an equal request may take it again.
  EXPECT_NE(images_->Statistics().find("Num Cold Images: 1\n"), std::string::npos);

  // Equal uploads reuse that memory, and the reused destinations take the new data.
  const std::vector<uint8_t> data = Pattern(40000, 5), pixels = Pattern(BytesOf(description), 6);
  // The same sizes match the cold vertex buffer and image, and the figures show them taken again
  // instead of new ones being made.
  const VertexHandle vertices = transfers_->FinishVertexTransfer(transfers_->StartVertexTransfer(Stage(data)));
  const ImageHandle image = transfers_->FinishImageTransfer(transfers_->StartImageTransfer(Stage(pixels), description));
  EXPECT_NE(buffers_->Statistics().find("Vertex: 1 / 0"), std::string::npos) << buffers_->Statistics();
  EXPECT_NE(images_->Statistics().find("Num Cold Images: 0\n"), std::string::npos);
  // The reused memory holds only the new pattern, nothing of the earlier upload.
  EXPECT_EQ(ReadVertices(vertices, data.size()), data);
  EXPECT_EQ(ReadImage(image), pixels);
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(TransferManagerTest, HeldTransfersSurviveCollectionUntilFinished) {
  const std::vector<uint8_t> data = Pattern(777, 8);
  const TransferHandle<VertexHandle> transfer = transfers_->StartVertexTransfer(Stage(data));
  // Waiting for idle lets a collection complete the upload while the transfer handle is still
  // held.
  ASSERT_TRUE(Device().WaitIdle());
  bins_.CollectAll();
  bins_.CollectAll();
  // A completed upload no longer counts as in flight, though its transfer stays until finished.
  EXPECT_EQ(transfers_->InFlightBytes(), 0u);
  const VertexHandle vertices = transfers_->FinishVertexTransfer(transfer);
  ASSERT_TRUE(vertices.IsValid());
  EXPECT_EQ(ReadVertices(vertices, data.size()), data);
}

TEST_F(TransferManagerTest, InFlightBytesStayWithinTheBudget) {
  constexpr uint64_t kChunk = 64 * kKiB;
  transfers_.reset();
  // A budget of 3 * 65536 = 196608 bytes.
  transfers_ = TransferManager::Create(Device(), *images_, *buffers_, bins_, 3 * kChunk);
  ASSERT_NE(transfers_, nullptr);
  std::vector<TransferHandle<VertexHandle>> held;
  std::vector<std::vector<uint8_t>> sent;
  auto gate = std::make_unique<QueueGate>(Device());
  for (uint32_t i = 0; i < 3; ++i) {
    sent.push_back(Pattern(kChunk, i));
    held.push_back(transfers_->StartVertexTransfer(Stage(sent.back())));
  }
  // Three chunks exactly fill the budget, which is still allowed without waiting.
  EXPECT_EQ(transfers_->InFlightBytes(), 3 * kChunk);

  // One more would pass the budget: the start waits for the oldest upload.
  sent.push_back(Pattern(kChunk, 3));
  StagingRegion fourth = Stage(sent.back());
  // fourth and held are touched by the other thread until Join; the main thread reads held only
  // after it.
  Blocking start([&] { held.push_back(transfers_->StartVertexTransfer(fourth)); });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(start.Done()) << "the start did not wait although the budget was exceeded";
  gate->Open();
  start.Join();
  // The start retires only what it needs: 3 chunks plus 1 pass the budget by one, the oldest goes,
  // and 3 remain.
  EXPECT_EQ(transfers_->InFlightBytes(), 3 * kChunk);

  // An upload larger than the whole budget waits for itself.
  gate.reset();
  sent.push_back(Pattern(4 * kChunk, 4));
  // 4 * 65536 = 262144 bytes exceed the 196608 budget, so nothing else stays in flight with it and
  // it leaves 0 behind.
  held.push_back(transfers_->StartVertexTransfer(Stage(sent.back())));
  EXPECT_EQ(transfers_->InFlightBytes(), 0u);

  // held and sent grew together, so index i pairs each transfer with its bytes.
  for (size_t i = 0; i < held.size(); ++i) {
    const VertexHandle vertices = transfers_->FinishVertexTransfer(held[i]);
    ASSERT_TRUE(vertices.IsValid()) << i;
    EXPECT_EQ(ReadVertices(vertices, sent[i].size()), sent[i]) << i;
  }
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(TransferManagerTest, RefusedStartsKeepNothing) {
  const ImageDescription rgba = Describe(8, 8);
  const std::vector<uint8_t> pixels = Pattern(BytesOf(rgba), 1);
  struct Case {
    const char* name;
    std::function<bool()> start;  // true when a valid transfer came back
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"staging fails",
       [&] {
         // Two failures in a row, so both the creation and its retry after reclamation fail.
         stagingMaker_ = FailingMaker{2};
         return transfers_->StartImageTransfer(pixels.data(), pixels.size(), rgba).IsValid();
       },
       {"Failed starting image transfer, creating staging buffer with size 256 failed"}},
      {"image fails",
       [&] {
         imageMaker_ = FailingMaker{2};
         return transfers_->StartImageTransfer(Stage(pixels), rgba).IsValid();
       },
       {"Failed starting image transfer, creating image with format 2D:8x8x0@R8G8B8A8Unorm failed"}},
      {"vertex buffer fails",
       [&] {
         hardwareMaker_ = FailingMaker{2};
         return transfers_->StartVertexTransfer(Stage(Pattern(1000, 1))).IsValid();
       },
       {"Failed starting vertex transfer, creating vertex buffer with size 1000 failed"}},
      {"region past the end of its staging buffer",
       [&] {
         // The offset equals the 16 bytes staged, leaving a region of 0 bytes, and the vertex
         // buffer made for it has that size.
         return transfers_->StartVertexTransfer(StagingRegion{Stage(Pattern(16, 1)).staging, 16}).IsValid();
       },
       {"Failed starting vertex transfer, creating vertex buffer with size 0 failed"}},
      {"short region",
       [&] { return transfers_->StartImageTransfer(Stage(Pattern(255, 1)), rgba).IsValid(); },
       {"Failed starting image transfer, the staging region holds 255 bytes but the image needs 256"}},
      {"short host data",
       [&] { return transfers_->StartImageTransfer(pixels.data(), 100, rgba).IsValid(); },
       {"Failed starting image transfer, the staging region holds 100 bytes but the image needs 256"}},
      {"misaligned offset",
       [&] { return transfers_->StartImageTransfer(Stage(pixels, 6), rgba).IsValid(); },
       {"Failed starting image transfer, staging offset 6 is not a multiple of 4 and of the texel size"}},
      {"depth image",
       [&] { return transfers_->StartImageTransfer(Stage(pixels), Describe(8, 8, VK_FORMAT_D32_SFLOAT)).IsValid(); },
       {"Failed starting image transfer, format D32Sfloat cannot be a transfer destination"}},
      {"stale staging for vertices",
       [&] {
         // A handle the buffer manager never issued, so the start fails at the copy, where the
         // source cannot be found.
         const StagingHandle stale(HandleLike<Handle>(0, 1000), MappedRange{512, nullptr});
         return transfers_->StartVertexTransfer(StagingRegion{stale, 0}).IsValid();
       },
       {"VertexBuffer copy failed, one of the source or destination buffers was not found in the BufferManager.",
        "Failed starting vertex transfer, buffer copy failed"}},
      {"stale staging for an image",
       [&] {
         // 256 equals the image size, so the start gets past the size check and fails only at the
         // copy.
         const StagingHandle stale(HandleLike<Handle>(0, 1000), MappedRange{256, nullptr});
         return transfers_->StartImageTransfer(StagingRegion{stale, 0}, rgba).IsValid();
       },
       {"Buffer to image copy failed, the source buffer was not found in the BufferManager.",
        "Failed starting image transfer, buffer to image copy failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    EXPECT_FALSE(c.start());
    // Resets all three makers so a case that failed early leaves no unused failures for the next.
    stagingMaker_ = imageMaker_ = hardwareMaker_ = FailingMaker{};
    EXPECT_EQ(log_.Errors().size(), c.messages.size());
    for (const std::string& message : c.messages) EXPECT_TRUE(log_.Contains(LogError, message)) << message;
    // Whatever the start made goes back at the next collection; no transfer stays behind.
    bins_.CollectAll();
    EXPECT_NE(images_->Statistics().find("Num Hot Images: 0\n"), std::string::npos);
    EXPECT_NE(buffers_->Statistics().find("Staging: 0 /"), std::string::npos) << buffers_->Statistics();
    EXPECT_NE(buffers_->Statistics().find("Vertex: 0 /"), std::string::npos) << buffers_->Statistics();
    // No kind of transfer stays pending after the refused start.
    EXPECT_EQ(transfers_->Statistics().find("Transfers: 1"), std::string::npos);
    EXPECT_EQ(transfers_->InFlightBytes(), 0u);
  }
}

TEST_F(TransferManagerTest, StatisticsCountTransfersAndTheirBytes) {
  const ImageDescription description = Describe(512, 256);
  // 1572864 bytes is 1.5 MiB and 104858 about 0.1 MiB; their sum 1677722 prints as 1.6MB, and
  // 512*256*4 = 524288 as 0.5MB.
  const TransferHandle<VertexHandle> vertices = transfers_->StartVertexTransfer(Stage(Pattern(1572864, 1)));
  const TransferHandle<VertexHandle> more = transfers_->StartVertexTransfer(Stage(Pattern(104858, 2)));
  const TransferHandle<ImageHandle> image =
      transfers_->StartImageTransfer(Stage(Pattern(BytesOf(description), 3)), description);
  EXPECT_EQ(transfers_->Statistics(),
            "Pending Vertex Transfers: 2 (1.6MB)\nPending Index Transfers: 0 (0.0MB)\n"
            "Pending Uniform Transfers: 0 (0.0MB)\nPending Storage Transfers: 0 (0.0MB)\n"
            "Pending Image Transfers: 1 (0.5MB)");
  // Finishing removes each transfer from the pending counts.
  transfers_->FinishVertexTransfer(vertices);
  transfers_->FinishVertexTransfer(more);
  transfers_->FinishImageTransfer(image);
  EXPECT_EQ(transfers_->Statistics(),
            "Pending Vertex Transfers: 0 (0.0MB)\nPending Index Transfers: 0 (0.0MB)\n"
            "Pending Uniform Transfers: 0 (0.0MB)\nPending Storage Transfers: 0 (0.0MB)\n"
            "Pending Image Transfers: 0 (0.0MB)");
}

TEST_F(TransferManagerTest, UploadsFromSeveralThreadsWhileCollecting) {
  constexpr int kThreads = 3, kUploads = 6;
  struct Result {
    std::vector<uint8_t> sent;
    VertexHandle vertices;
  };
  std::vector<std::vector<Result>> results(kThreads);
  std::atomic<bool> stop{false};
  // Collects without pause for the whole run, so collections interleave with starts and finishes
  // on every thread.
  std::thread collector([&] {
    while (!stop) bins_.CollectAll();
  });
  std::vector<std::thread> uploaders;
  for (int t = 0; t < kThreads; ++t) {
    uploaders.emplace_back([&, t] {
      for (int i = 0; i < kUploads; ++i) {
        // Upload k = t*6 + i has 1000 + 97*k bytes, from 1000 to 2649, and its own seed, so no two
        // uploads carry equal bytes.
        Result result{Pattern(1000 + 97 * static_cast<uint64_t>(t * kUploads + i), static_cast<uint32_t>(t * 16 + i)),
                      {}};
        TransferHandle<VertexHandle> transfer = transfers_->StartVertexTransfer(Stage(result.sent));
        // Yielding on even uploads varies where the collector lands between start and finish.
        if (i % 2 == 0) std::this_thread::yield();
        result.vertices = transfers_->FinishVertexTransfer(transfer);
        // Each thread appends only to its own entry; the outer vector was sized up front and never
        // grows.
        results[t].push_back(std::move(result));
      }
    });
  }
  for (std::thread& uploader : uploaders) uploader.join();
  // Set only after every uploader has joined, so the collector runs throughout.
  stop = true;
  collector.join();
  for (const std::vector<Result>& perThread : results) {
    for (const Result& result : perThread) {
      ASSERT_TRUE(result.vertices.IsValid());
      EXPECT_EQ(ReadVertices(result.vertices, result.sent.size()), result.sent);
    }
  }
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(TransferManagerTest, DestroyingTheManagerWaitsForUploadsStillRunning) {
  std::vector<TransferHandle<ImageHandle>> held;
  std::vector<std::vector<uint8_t>> sent;
  for (uint32_t i = 0; i < 4; ++i) {
    // 65536 bytes is exactly one 128x128 RGBA8 image.
    sent.push_back(Pattern(65536, i));
    held.push_back(transfers_->StartImageTransfer(Stage(sent.back()), Describe(128, 128)));
  }
  // Validation reports any command buffer, semaphore or fence freed while the GPU still uses it.
  transfers_.reset();
  // The image and buffer managers stay registered; only the transfer manager left.
  EXPECT_EQ(bins_.Size(), 2u);
  // The uploads were completed, not abandoned: the images hold their data.
  for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(ReadImage(held[i].resource), sent[i]) << i;
  EXPECT_EQ(Errors(), 0u);
}

class TransferManagerQueueTest : public ManagerFixture {
 protected:
  TransferManagerQueueTest() { openOnSetUp_ = false; }
};

TEST_F(TransferManagerQueueTest, NeedsATransferAndAGraphicsQueue) {
  struct Case {
    const char* name;
    bool dropTransfer;
    bool dropGraphics;
    const char* message;  // null when creation succeeds
  };
  const Case cases[] = {
      {"both queues", false, false, nullptr},
      {"no transfer queue", true, false, "TransferManager creation failed, transfer queue is not available"},
      {"no graphics queue", false, true, "TransferManager creation failed, graphics queue is not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(CreateInstance(), nullptr);
    // Taken before the device is opened, so a queue role can be cleared on the same physical
    // device afterwards.
    VulkanPhysicalDevice& physical = Instance().MutablePhysicalDevices().front();
    ASSERT_NE(OpenDevice(), nullptr);
    // The roles are read when the manager is made, so clearing one afterwards stands for a device without it.
    if (c.dropTransfer) physical.transferFamily.reset();
    if (c.dropGraphics) physical.graphicsFamily.reset();
    log_.Clear();
    std::unique_ptr<ImageManager> images = ImageManager::Create(Device(), bins_);
    std::unique_ptr<BufferManager> buffers = BufferManager::Create(Device(), bins_);
    // Declared after images and buffers, so at the end of each case it is destroyed first, while
    // they still exist.
    std::unique_ptr<TransferManager> transfers = TransferManager::Create(Device(), *images, *buffers, bins_);
    EXPECT_TRUE(log_.Contains(LogInfo, "Creating new TransferManager"));
    if (c.message) {
      EXPECT_EQ(transfers, nullptr);
      EXPECT_EQ(log_.Errors().size(), 1u);
      EXPECT_TRUE(log_.Contains(LogError, c.message));
      EXPECT_FALSE(log_.Contains(LogInfo, "Successfully created TransferManager"));
      // The image and buffer managers are registered; the refused transfer manager is not.
      EXPECT_EQ(bins_.Size(), 2u);
    } else {
      ASSERT_NE(transfers, nullptr);
      EXPECT_TRUE(log_.Errors().empty());
      EXPECT_TRUE(log_.Contains(LogInfo, "Successfully created TransferManager"));
      // All three managers are registered.
      EXPECT_EQ(bins_.Size(), 3u);
    }
  }
}

}  // namespace
}  // namespace vorn
