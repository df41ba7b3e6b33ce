// The buffer manager: size classes, staging and software buffers, pools, cold lists and their purge,
// statistics, reclaim-and-retry, and handle drops from another thread while it collects.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

#include "engine/managers/BufferManager.h"
#include "tests/support/ManagerFixture.h"

namespace vorn {
namespace {

// One mebibyte, 2^20 bytes, the unit the statistics report as MB.
constexpr uint64_t kMiB = 1048576;
// The exact statistics text when every hot and cold list is empty, compared whole to prove purges
// emptied everything.
constexpr const char* kIdle =
    "Buffers Hot / Cold\nStaging: 0 / 0 (0.0MB / 0.0MB)\n\nVertex: 0 / 0 (0.0MB / 0.0MB)\n"
    "Index: 0 / 0 (0.0MB / 0.0MB)\nUniform: 0 / 0 (0.0MB / 0.0MB)\nStorage: 0 / 0 (0.0MB / 0.0MB)\n"
    "Software: 0 / 0 (0.0MB / 0.0MB)";

// ClassOf gives the smallest class able to hold the size; ReleaseClassOf gives the largest class
// the size fully covers. Thus a 65537-byte staging request needs class 1, yet a 65537-byte buffer
// released covers only class 0, and zero bytes has a request class but covers none.
TEST(BufferSizeClassTest, RequestsRoundUpAndReleasesFileUnderWhatTheyCover) {
  using M = BufferManager;
  const std::optional<size_t> none;
  struct Case {
    const M::SizeClasses* classes;
    uint64_t size;
    std::optional<size_t> request;  // class a request of this size is served from
    std::optional<size_t> release;  // list a released buffer of this size joins
  };
  const Case cases[] = {
      {&M::kStagingClasses, 0, 0, none},
      {&M::kStagingClasses, 65536, 0, 0},
      {&M::kStagingClasses, 65537, 1, 0},
      {&M::kStagingClasses, kMiB, 1, 1},
      {&M::kStagingClasses, 64 * kMiB, 4, 4},
      {&M::kStagingClasses, 64 * kMiB + 1, none, none},
      {&M::kPooledClasses, 1, 0, none},
      {&M::kPooledClasses, 32768, 0, 0},
      {&M::kPooledClasses, 40000, 1, 0},
      {&M::kPooledClasses, 262144, 1, 1},
      {&M::kPooledClasses, 20 * kMiB, 4, 3},
      {&M::kPooledClasses, 64 * kMiB, 4, 4},
      {&M::kPooledClasses, 100 * kMiB, none, none},
  };
  // The kind string only labels failure messages.
  for (const Case& c : cases) {
    const char* kind = c.classes == &M::kStagingClasses ? "staging " : "pooled ";
    EXPECT_EQ(M::ClassOf(*c.classes, c.size), c.request) << kind << c.size;
    EXPECT_EQ(M::ReleaseClassOf(*c.classes, c.size), c.release) << kind << c.size;
  }
}

class BufferManagerTest : public ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    // Each maker goes through maker_ first, so a test can make chosen creations return null while
    // maker_ counts the calls.
    BufferMakers makers;
    makers.staging = [this](const VulkanDevice& device, uint64_t size) {
      return maker_.Fail() ? nullptr : VulkanStagingBuffer::Create(device, size);
    };
    makers.software = [this](const VulkanDevice& device) {
      return maker_.Fail() ? nullptr : VulkanSoftwareBuffer::Create(device);
    };
    makers.hardware = [this](const VulkanDevice& device, vk::BufferUsageFlags usage, uint64_t size) {
      return maker_.Fail() ? nullptr : VulkanHardwareBuffer::Create(device, usage, size);
    };
    manager_ = BufferManager::Create(Device(), bins_, std::move(makers));
  }
  void DestroyManagers() override { manager_.reset(); }

  FailingMaker maker_;
  std::unique_ptr<BufferManager> manager_;
};

TEST_F(BufferManagerTest, StagingBuffersAreMappedAndNeverSmallerThanAsked) {
  struct Case {
    uint64_t asked;
    uint64_t made;
  };
  // Sizes round up to their class: 1 becomes 65536, 65537 becomes 1 MiB, 3 MiB becomes 4 MiB,
  // while anything above 64 MiB has no class and is made at exactly the asked size.
  const Case cases[] = {{1, 65536},           {65536, 65536},         {65537, kMiB},
                        {3 * kMiB, 4 * kMiB}, {64 * kMiB, 64 * kMiB}, {64 * kMiB + 4096, 64 * kMiB + 4096}};
  for (const Case& c : cases) {
    const StagingHandle handle = manager_->AcquireStaging(c.asked);
    VulkanStagingBuffer* buffer = manager_->GetStaging(handle);
    ASSERT_NE(buffer, nullptr) << c.asked;
    // The handle keeps the asked size, not the buffer's.
    EXPECT_EQ(handle.extra.size, c.asked);
    EXPECT_EQ(buffer->Size(), c.made) << c.asked;
    ASSERT_NE(handle.extra.mapped, nullptr) << c.asked;
    EXPECT_EQ(handle.extra.mapped, buffer->Mapped());
    // Writing the asked bytes through the mapping and flushing them checks that the mapping covers
    // the whole request.
    std::memset(handle.extra.mapped, 0x5A, c.asked);
    EXPECT_TRUE(buffer->Flush(0, c.asked));
  }
}

TEST_F(BufferManagerTest, ReleasedStagingBufferIsReusedAfterCollectUnderANewId) {
  StagingHandle first = manager_->AcquireStaging(65537);
  VulkanStagingBuffer* buffer = manager_->GetStaging(first);
  ASSERT_NE(buffer, nullptr);
  const uint64_t oldIndex = first.Index(), oldId = first.Id();
  first = StagingHandle();
  // The released buffer is not yet cold, so this request gets a different buffer even though it is
  // in the same class.
  const StagingHandle sameFrame = manager_->AcquireStaging(100000);
  EXPECT_NE(manager_->GetStaging(sameFrame), buffer) << "not before the collect";

  // After Collect the old index and id no longer resolve. The 1 MiB buffer made for the 65537-byte
  // request covers class 1, so a 1 MiB request reuses it under a new id.
  manager_->Collect();
  EXPECT_EQ(manager_->GetStaging(HandleLike<StagingHandle>(oldIndex, oldId)), nullptr);
  const StagingHandle reused = manager_->AcquireStaging(kMiB);
  EXPECT_EQ(manager_->GetStaging(reused), buffer);
  EXPECT_NE(reused.Id(), oldId);
  EXPECT_EQ(reused.extra.size, kMiB);
  EXPECT_EQ(reused.extra.mapped, buffer->Mapped());
}

// Both small buffers file under class 0; a is cold one collect before b, so the next two requests
// get a, then b.
TEST_F(BufferManagerTest, ColdStagingBuffersAreHandedOutOldestFirst) {
  StagingHandle a = manager_->AcquireStaging(10), b = manager_->AcquireStaging(20);
  VulkanStagingBuffer* bufferA = manager_->GetStaging(a);
  VulkanStagingBuffer* bufferB = manager_->GetStaging(b);
  a = StagingHandle();
  manager_->Collect();
  b = StagingHandle();
  manager_->Collect();
  const StagingHandle first = manager_->AcquireStaging(30), second = manager_->AcquireStaging(40);
  EXPECT_EQ(manager_->GetStaging(first), bufferA);
  EXPECT_EQ(manager_->GetStaging(second), bufferB);
}

// A 64 MiB buffer, the largest class, stays cold through one Collect and can be reused in that
// time; released again, it is gone after the second Collect. A buffer past every class is
// destroyed at its first Collect and never shows as cold.
TEST_F(BufferManagerTest, LargestStagingBuffersLiveOneFrameAndLargerOnesNone) {
  StagingHandle largest = manager_->AcquireStaging(64 * kMiB);
  VulkanStagingBuffer* buffer = manager_->GetStaging(largest);
  largest = StagingHandle();
  manager_->Collect();
  EXPECT_NE(manager_->Statistics().find("Staging: 0 / 1 (0.0MB / 64.0MB)"), std::string::npos);
  largest = manager_->AcquireStaging(64 * kMiB);
  EXPECT_EQ(manager_->GetStaging(largest), buffer) << "reusable in the frame after its release";
  largest = StagingHandle();
  manager_->Collect();
  manager_->Collect();
  EXPECT_EQ(manager_->Statistics(), kIdle);

  StagingHandle huge = manager_->AcquireStaging(64 * kMiB + 1);
  EXPECT_NE(manager_->Statistics().find("Staging: 1 / 0 (64.0MB / 0.0MB)"), std::string::npos);
  huge = StagingHandle();
  manager_->Collect();
  EXPECT_EQ(manager_->Statistics(), kIdle);
}

// Software buffers are always exactly 1 MiB, and filling the whole mebibyte checks that the
// mapping covers it.
TEST_F(BufferManagerTest, SoftwareBuffersAreExactlyOneMebibyteAndReused) {
  SoftHandle handle = manager_->AcquireSoftware();
  VulkanSoftwareBuffer* buffer = manager_->GetSoftware(handle);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->Size(), kMiB);
  EXPECT_EQ(handle.extra.size, kMiB);
  ASSERT_EQ(handle.extra.mapped, buffer->Mapped());
  ASSERT_NE(handle.extra.mapped, nullptr);
  std::memset(handle.extra.mapped, 1, kMiB);
  handle = SoftHandle();
  manager_->Collect();
  handle = manager_->AcquireSoftware();
  EXPECT_EQ(manager_->GetSoftware(handle), buffer);
  EXPECT_EQ(handle.extra.size, kMiB);
}

// A 40000-byte request is served from the 262144-byte class, reported as 0.2MB. After release and
// Collect the old handle no longer resolves and the buffer sits cold in the vertex pool.
TEST_F(BufferManagerTest, PooledBuffersReturnToTheirKindsPool) {
  std::unique_ptr<VulkanHardwareBuffer> made = manager_->AcquirePooled<VertexHandle>(40000);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Size(), 262144u);
  VulkanHardwareBuffer* buffer = made.get();
  VertexHandle vertex = manager_->AdoptDeviceLocal<VertexHandle>(std::move(made));
  EXPECT_EQ(manager_->GetVertex(vertex), buffer);
  EXPECT_NE(manager_->Statistics().find("Vertex: 1 / 0 (0.2MB / 0.0MB)"), std::string::npos);
  const uint64_t oldIndex = vertex.Index(), oldId = vertex.Id();
  vertex = VertexHandle();
  manager_->Collect();
  EXPECT_EQ(manager_->GetVertex(HandleLike<VertexHandle>(oldIndex, oldId)), nullptr);
  EXPECT_NE(manager_->Statistics().find("Vertex: 0 / 1 (0.0MB / 0.2MB)"), std::string::npos);

  std::unique_ptr<VulkanHardwareBuffer> index = manager_->AcquirePooled<IndexHandle>(200000);
  // The index request falls in the same class, but the cold buffer belongs to the vertex pool, so
  // it is not handed out here.
  EXPECT_NE(index.get(), buffer) << "pools do not mix kinds";
  std::unique_ptr<VulkanHardwareBuffer> again = manager_->AcquirePooled<VertexHandle>(200000);
  EXPECT_EQ(again.get(), buffer);
}

TEST_F(BufferManagerTest, OddSizedAdoptedBufferOnlyServesRequestsItCovers) {
  // 40,000 bytes is in the 256 KiB class by its size, but could not hold a 256 KiB request.
  VertexHandle odd = manager_->AdoptDeviceLocal<VertexHandle>(
      VulkanHardwareBuffer::Create(Device(), vk::BufferUsageFlagBits::eVertexBuffer, 40000));
  // Released, the 40000-byte buffer files only under class 0, which it covers, so the 262144-byte
  // request gets a new buffer and the 32768-byte one gets this.
  VulkanHardwareBuffer* buffer = manager_->GetVertex(odd);
  ASSERT_NE(buffer, nullptr);
  odd = VertexHandle();
  manager_->Collect();
  std::unique_ptr<VulkanHardwareBuffer> large = manager_->AcquirePooled<VertexHandle>(262144);
  ASSERT_NE(large, nullptr);
  EXPECT_NE(large.get(), buffer);
  EXPECT_GE(large->Size(), 262144u);
  std::unique_ptr<VulkanHardwareBuffer> small = manager_->AcquirePooled<VertexHandle>(32768);
  EXPECT_EQ(small.get(), buffer);
}

// The 65 MiB buffer is past every class and goes at the first Collect, leaving the 64 MiB one
// cold; the second Collect purges it as well.
TEST_F(BufferManagerTest, PoolPurgesLargestClassAndDestroysLargerBuffers) {
  VertexHandle largest = manager_->AdoptDeviceLocal<VertexHandle>(manager_->AcquirePooled<VertexHandle>(64 * kMiB));
  VertexHandle larger = manager_->AdoptDeviceLocal<VertexHandle>(manager_->AcquirePooled<VertexHandle>(65 * kMiB));
  ASSERT_NE(manager_->GetVertex(largest), nullptr);
  ASSERT_NE(manager_->GetVertex(larger), nullptr);
  largest = VertexHandle();
  larger = VertexHandle();
  manager_->Collect();
  EXPECT_NE(manager_->Statistics().find("Vertex: 0 / 1 (0.0MB / 64.0MB)"), std::string::npos);
  manager_->Collect();
  EXPECT_EQ(manager_->Statistics(), kIdle);
}

TEST_F(BufferManagerTest, StatisticsAndReclaimEmptyEveryList) {
  EXPECT_EQ(manager_->Statistics(), kIdle);
  StagingHandle staging = manager_->AcquireStaging(3 * kMiB);
  const StagingHandle keptStaging = manager_->AcquireStaging(10);
  SoftHandle software = manager_->AcquireSoftware();
  VertexHandle vertex = manager_->AdoptDeviceLocal<VertexHandle>(manager_->AcquirePooled<VertexHandle>(kMiB));
  UniformHandle uniform = manager_->AdoptDeviceLocal<UniformHandle>(manager_->AcquirePooled<UniformHandle>(100));
  const IndexHandle index = manager_->AdoptDeviceLocal<IndexHandle>(manager_->AcquirePooled<IndexHandle>(16 * kMiB));
  StorageHandle storage = manager_->AdoptDeviceLocal<StorageHandle>(
      VulkanHardwareBuffer::Create(Device(), vk::BufferUsageFlagBits::eStorageBuffer, 2 * kMiB));
  ASSERT_NE(manager_->GetStorage(storage), nullptr);
  // Staging holds 4 MiB plus 65536 bytes, shown as 4.1MB; the 100-byte uniform takes a 32768-byte
  // buffer, shown as 0.0MB.
  EXPECT_EQ(manager_->Statistics(),
            "Buffers Hot / Cold\nStaging: 2 / 0 (4.1MB / 0.0MB)\n\nVertex: 1 / 0 (1.0MB / 0.0MB)\n"
            "Index: 1 / 0 (16.0MB / 0.0MB)\nUniform: 1 / 0 (0.0MB / 0.0MB)\nStorage: 1 / 0 (2.0MB / 0.0MB)\n"
            "Software: 1 / 0 (1.0MB / 0.0MB)");
  staging = StagingHandle();
  software = SoftHandle();
  vertex = VertexHandle();
  uniform = UniformHandle();
  storage = StorageHandle();
  manager_->Collect();
  // Only the 65536-byte staging buffer and the index buffer are still held; everything else moved
  // to its cold list.
  EXPECT_EQ(manager_->Statistics(),
            "Buffers Hot / Cold\nStaging: 1 / 1 (0.1MB / 4.0MB)\n\nVertex: 0 / 1 (0.0MB / 1.0MB)\n"
            "Index: 1 / 0 (16.0MB / 0.0MB)\nUniform: 0 / 1 (0.0MB / 0.0MB)\nStorage: 0 / 1 (0.0MB / 2.0MB)\n"
            "Software: 0 / 1 (0.0MB / 1.0MB)");
  // Reclaim frees every cold list but touches no buffer still held by a handle.
  manager_->Reclaim();
  EXPECT_EQ(manager_->Statistics(),
            "Buffers Hot / Cold\nStaging: 1 / 0 (0.1MB / 0.0MB)\n\nVertex: 0 / 0 (0.0MB / 0.0MB)\n"
            "Index: 1 / 0 (16.0MB / 0.0MB)\nUniform: 0 / 0 (0.0MB / 0.0MB)\nStorage: 0 / 0 (0.0MB / 0.0MB)\n"
            "Software: 0 / 0 (0.0MB / 0.0MB)");
  EXPECT_NE(manager_->GetStaging(keptStaging), nullptr);
  EXPECT_NE(manager_->GetIndex(index), nullptr);
}

// For each kind, the first creation fails, the manager reclaims cold buffers and retries exactly
// once: two calls and one retry warning in every case, with success only when just one creation
// fails.
TEST_F(BufferManagerTest, FailedCreationReclaimsAndRetriesOnce) {
  struct Kind {
    const char* name;
    std::function<bool()> acquire;  // true when a usable buffer came back
  };
  const Kind kinds[] = {
      {"staging",
       [&] {
         const StagingHandle h = manager_->AcquireStaging(5000);
         // An invalid handle reports size 0 and a null mapping.
         EXPECT_EQ(h.IsValid() ? 5000u : 0u, h.extra.size);
         EXPECT_EQ(h.IsValid(), h.extra.mapped != nullptr);
         return h.IsValid() && manager_->GetStaging(h) != nullptr;
       }},
      {"software",
       [&] {
         const SoftHandle h = manager_->AcquireSoftware();
         EXPECT_EQ(h.IsValid() ? kMiB : 0u, h.extra.size);
         EXPECT_EQ(h.IsValid(), h.extra.mapped != nullptr);
         return h.IsValid() && manager_->GetSoftware(h) != nullptr;
       }},
      {"pooled", [&] { return manager_->AcquirePooled<UniformHandle>(5000) != nullptr; }},
  };
  for (const Kind& kind : kinds) {
    for (int failures : {1, 2}) {
      SCOPED_TRACE(std::string(kind.name) + " failing " + std::to_string(failures));
      // Collect and Reclaim empty what the previous round left, including the buffer that round
      // acquired, so each round starts from idle.
      manager_->Collect();
      manager_->Reclaim();
      // A cold buffer of a class the request does not use, for the reclamation step to free.
      manager_->AcquireStaging(3 * kMiB);
      manager_->Collect();
      ASSERT_NE(manager_->Statistics().find("Staging: 0 / 1 "), std::string::npos);
      log_.Clear();
      // The count sets how many creations fail first: with 1 the retry succeeds, with 2 both calls
      // fail.
      maker_ = FailingMaker{failures};
      const bool acquired = kind.acquire();
      EXPECT_EQ(acquired, failures == 1);
      EXPECT_EQ(maker_.calls, 2);
      EXPECT_EQ(RetryWarnings(), 1u);
      // The acquired staging buffer is still in the table until the next collect; the cold one is gone.
      const bool stagingHot = acquired && std::string(kind.name) == "staging";
      EXPECT_NE(manager_->Statistics().find(stagingHot ? "Staging: 1 / 0 " : "Staging: 0 / 0 "), std::string::npos)
          << manager_->Statistics();
      // Later creations succeed again, including the next round's setup.
      maker_ = FailingMaker{};
    }
  }
}

// A second thread drops one handle of each pair and copies, then drops, the other, while the main
// thread keeps collecting; the kept handles must still resolve afterwards.
TEST_F(BufferManagerTest, HandlesDroppedOnAnotherThreadDuringCollect) {
  constexpr size_t kCount = 64;
  std::vector<StagingHandle> dropped, kept;
  for (size_t i = 0; i < kCount; ++i) {
    dropped.push_back(manager_->AcquireStaging(100));
    kept.push_back(manager_->AcquireStaging(100));
  }
  std::atomic<bool> done{false};
  std::thread dropper([&] {
    for (size_t i = 0; i < kCount; ++i) {
      // The copy goes out of scope at the end of each iteration while kept still holds the buffer,
      // so the buffer must stay hot.
      StagingHandle copy = kept[i];
      dropped[i] = StagingHandle();
      std::this_thread::yield();
    }
    done = true;
  });
  while (!done) manager_->Collect();
  dropper.join();
  // One last Collect takes any drop that came after the loop's final Collect, leaving exactly 64
  // hot and 64 cold.
  manager_->Collect();
  for (const StagingHandle& handle : kept) EXPECT_NE(manager_->GetStaging(handle), nullptr);
  EXPECT_NE(manager_->Statistics().find("Staging: 64 / 64 "), std::string::npos) << manager_->Statistics();
}

}  // namespace
}  // namespace vorn
