// The image manager: sampler set and device limit, cold reuse, wrappers, statistics, reclaim-and-retry,
// and handle drops from another thread while it collects.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "engine/managers/BufferManager.h"
#include "engine/managers/ImageManager.h"
#include "tests/support/ManagerFixture.h"

namespace vorn {
namespace {

// Four bytes per texel; the byte and megabyte expectations below rest on it, e.g. 512x256 gives
// 524288 bytes, shown as 0.5 MB.
constexpr uint32_t kRgba8 = VK_FORMAT_R8G8B8A8_UNORM;

// Only width, height and format are set, so two calls with the same size describe equal images and
// a cold image made for the first can serve the second.
ImageDescription Rgba(uint32_t width, uint32_t height) {
  ImageDescription description;
  description.width = width;
  description.height = height;
  description.format = kRgba8;
  return description;
}

// Routes every image the manager creates through maker_, so a test can make device-side creation
// fail a chosen number of times.
class ImageManagerTest : public ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    // The lambda captures this and reads maker_ on each creation; maker_ is declared before
    // manager_, so it is destroyed after the manager that calls it.
    manager_ = ImageManager::Create(Device(), bins_, [this](const VulkanDevice& device, const ImageDescription& d) {
      return maker_.Fail() ? nullptr : VulkanImage::Create(device, d);
    });
    ASSERT_NE(manager_, nullptr);
  }
  void DestroyManagers() override { manager_.reset(); }

  FailingMaker maker_;
  std::unique_ptr<ImageManager> manager_;
};

// Leaves the device closed so each case can create the instance, change the reported limit and
// only then open the device.
class ImageManagerLimitTest : public ManagerFixture {
 protected:
  ImageManagerLimitTest() { openOnSetUp_ = false; }
};

// 216 is the count of sampler configurations: three filter fields of two values and three
// address-mode fields of three values give 2*2*2*3*3*3; 215 is one short.
TEST_F(ImageManagerLimitTest, NeedsTwoHundredSixteenSamplers) {
  struct Case {
    uint32_t limit;
    bool created;
  };
  for (const Case& c : {Case{216, true}, Case{215, false}}) {
    SCOPED_TRACE(c.limit);
    log_.Clear();
    ASSERT_NE(CreateInstance(), nullptr);
    // Changed between instance creation and device opening, so the device, and then the manager,
    // read the changed limit.
    Instance().MutablePhysicalDevices().front().properties.limits.maxSamplerAllocationCount = c.limit;
    ASSERT_NE(OpenDevice(), nullptr);
    std::unique_ptr<ImageManager> manager = ImageManager::Create(Device(), bins_);
    EXPECT_EQ(manager != nullptr, c.created);
    // A created manager enters bins_ once; a refused one leaves nothing registered.
    EXPECT_EQ(bins_.Size(), c.created ? 1u : 0u);
    const bool refused = log_.Contains(
        LogError, "ImageManager creation failed, this device only supports 215 samplers but we need 216.");
    EXPECT_EQ(refused, !c.created);
    EXPECT_EQ(log_.Contains(LogInfo, "Successfully created ImageManager"), c.created);
    // Dropping the manager must also take it out of bins_ before the next case opens a new device.
    manager.reset();
    EXPECT_EQ(bins_.Size(), 0u);
  }
}

TEST_F(ImageManagerTest, EveryConfigurationHasItsOwnSampler) {
  EXPECT_TRUE(log_.Contains(LogInfo, "Precreating 216 samplers"));
  EXPECT_EQ(bins_.Size(), 1u);
  std::vector<vk::Sampler> seen;
  using F = SamplerConfig::Filter;
  using A = SamplerConfig::AddressMode;
  // Mixed-radix walk over all 216 configurations: i/108, i/54%2 and i/27%2 pick the three filters,
  // i/9%3, i/3%3 and i%3 the three address modes; i = 0 gives all zeros and i = 215 gives 1, 1, 1,
  // 2, 2, 2.
  for (int i = 0; i < 216; ++i) {
    const SamplerConfig config{static_cast<F>(i / 108),   static_cast<F>(i / 54 % 2), static_cast<F>(i / 27 % 2),
                               static_cast<A>(i / 9 % 3), static_cast<A>(i / 3 % 3),  static_cast<A>(i % 3)};
    const VulkanSampler& sampler = manager_->GetSampler(config);
    EXPECT_EQ(sampler.Config(), config) << config.Text();
    seen.push_back(sampler.Handle());
  }
  // std::unique returns end only when no two neighbours match, so after sorting this proves all
  // 216 sampler handles differ.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST_F(ImageManagerTest, ConfigurationWithoutSamplerStops) {
  // The threadsafe style runs the dying statement in a freshly started copy of the test binary
  // rather than in a bare fork of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Out of range: packed naively it would land on the key of addressU = Repeat.
  SamplerConfig config;
  config.addressV = static_cast<SamplerConfig::AddressMode>(4);
  EXPECT_DEATH(manager_->GetSampler(config),
               "Failed retreiving sampler with config \"Linear, Linear, Nearest, "
               "ClampToEdge, ClampToEdge, ClampToEdge, 0\"");
}

TEST_F(ImageManagerTest, ReleasedImageIsReusedAfterTheNextCollectUnderANewId) {
  const ImageDescription description = Rgba(64, 32);
  ImageHandle first = manager_->CreateImage(description);
  ASSERT_TRUE(first.IsValid());
  VulkanImage* image = manager_->GetImage(first);
  ASSERT_NE(image, nullptr);
  // Kept before the handle is dropped, so the stale handle can be rebuilt later.
  const uint64_t oldIndex = first.Index(), oldId = first.Id();
  // Drops the only outside reference; the image stays hot until the next Collect sees it
  // unreferenced.
  first = ImageHandle();

  // Released this frame: not reusable before the collect.
  const ImageHandle sameFrame = manager_->CreateImage(description);
  // Same description, yet a different image: the released one is not in the cold set before
  // Collect.
  EXPECT_NE(manager_->GetImage(sameFrame), image);

  manager_->Collect();
  // HandleLike rebuilds the old slot and id as a holder of a stale copy would have it; a cold
  // image answers no lookup.
  EXPECT_EQ(manager_->GetImage(HandleLike<ImageHandle>(oldIndex, oldId)), nullptr) << "cold images are unreachable";
  const ImageHandle reused = manager_->CreateImage(description);
  EXPECT_EQ(manager_->GetImage(reused), image);
  // The slot is reused but the id changes, which is what keeps the stale handle from reaching the
  // reused image.
  EXPECT_EQ(reused.Index(), oldIndex);
  EXPECT_NE(reused.Id(), oldId);
  EXPECT_EQ(manager_->GetImage(HandleLike<ImageHandle>(oldIndex, oldId)), nullptr);
}

// While frames are in flight, an image let go during frame F may still be used by F's own submissions:
// it is neither handed out again nor destroyed before the timeline says F has finished.
TEST_F(ImageManagerTest, ColdImagesWaitForTheFrameTheyWereLetGoIn) {
  const ImageDescription description = Rgba(16, 16);
  FrameTimeline& timeline = bins_.Timeline();
  // Read by this test as frame 5 running with frame 3 the newest finished, so anything let go now
  // is tagged 5 and waits until frame 5 is reported finished.
  timeline.BeginFrame(5, 3);
  ImageHandle held = manager_->CreateImage(description);
  VulkanImage* image = manager_->GetImage(held);
  held = ImageHandle();
  manager_->Collect();  // cold, tagged with frame 5
  // Reclaim, which otherwise empties the cold set, leaves this image because frame 5 has not
  // finished.
  manager_->Reclaim();
  const ImageHandle meanwhile = manager_->CreateImage(description);
  EXPECT_NE(manager_->GetImage(meanwhile), image);
  EXPECT_NE(manager_->Statistics().find("Num Cold Images: 1\n"), std::string::npos) << "not destroyed";

  // Frame 5 is now finished, so the cold image may be handed out again.
  timeline.BeginFrame(6, 5);
  const ImageHandle reused = manager_->CreateImage(description);
  EXPECT_EQ(manager_->GetImage(reused), image);
}

// A window dragged through many sizes leaves a cold image of each: once past their lifetime, and once no
// running frame may use them, a collect destroys them; younger ones stay for a request of their size.
TEST_F(ImageManagerTest, ColdImagesPastTheirLifetimeGoAtACollectOnceTheirFramesFinished) {
  FrameTimeline& timeline = bins_.Timeline();
  timeline.BeginFrame(5, 4);
  std::vector<ImageHandle> sizes;
  for (uint32_t width = 10; width < 20; ++width) sizes.push_back(manager_->CreateImage(Rgba(width, 8)));
  const ImageManager::Held hot = manager_->HeldImages();
  EXPECT_EQ(hot.images, 10u);
  // Widths 10 to 19 sum to (10+19)*10/2 = 145; times 8 rows and 4 bytes gives 4640 bytes.
  EXPECT_EQ(hot.bytes, uint64_t{(10 + 19) * 10 / 2} * 8 * 4);
  sizes.clear();

  manager_->Collect();  // cold, young: kept
  EXPECT_EQ(manager_->HeldImages().images, 10u);
  // A lifetime of 0 puts every cold image past its lifetime at once; only the frame check still
  // keeps them.
  manager_->SetColdLifetime(0);
  manager_->Collect();  // past their lifetime, but frame 5 still runs
  EXPECT_EQ(manager_->HeldImages().images, 10u);
  timeline.BeginFrame(6, 5);
  // Hot and held, so the next collect leaves it while destroying the ten cold ones: one image of
  // 64*64*4 = 16384 bytes remains.
  const ImageHandle kept = manager_->CreateImage(Rgba(64, 64));
  manager_->Collect();
  EXPECT_EQ(manager_->HeldImages().images, 1u);
  EXPECT_EQ(manager_->HeldImages().bytes, uint64_t{64} * 64 * 4);
  EXPECT_NE(manager_->GetImage(kept), nullptr);
}

TEST_F(ImageManagerTest, AnImageWithoutWidthIsRefusedBeforeTheDeviceSeesIt) {
  // Width 0 is refused by the manager itself; the logged text reads width x height x depth, here
  // 0x16x0.
  const ImageHandle none = manager_->CreateImage(Rgba(0, 16));
  EXPECT_FALSE(none.IsValid());
  EXPECT_TRUE(
      log_.Contains(LogError, "Failed creating image 2D:0x16x0@R8G8B8A8Unorm, an image needs a width of at least 1."));
  // No device creation ran, so no reclaim-and-retry warning either.
  EXPECT_EQ(RetryWarnings(), 0u);
}

TEST_F(ImageManagerTest, ColdImagesAreHandedOutOldestFirst) {
  const ImageDescription description = Rgba(16, 16);
  ImageHandle a = manager_->CreateImage(description), b = manager_->CreateImage(description);
  VulkanImage* imageA = manager_->GetImage(a);
  VulkanImage* imageB = manager_->GetImage(b);
  a = ImageHandle();
  // a goes cold one collect before b, so a is the older cold image.
  manager_->Collect();
  b = ImageHandle();
  manager_->Collect();
  // Both requests match both cold images; the order of the results shows the oldest is handed out
  // first.
  const ImageHandle first = manager_->CreateImage(description), second = manager_->CreateImage(description);
  EXPECT_EQ(manager_->GetImage(first), imageA);
  EXPECT_EQ(manager_->GetImage(second), imageB);
}

TEST_F(ImageManagerTest, AnyDifferingFieldMakesANewImage) {
  const ImageDescription base = Rgba(32, 32);
  ImageHandle held = manager_->CreateImage(base);
  VulkanImage* cold = manager_->GetImage(held);
  held = ImageHandle();
  // The single cold image that every changed request below could take if matching ignored that
  // field.
  manager_->Collect();

  struct Case {
    const char* field;
    void (*change)(ImageDescription&);
  };
  const Case cases[] = {
      {"kind", [](ImageDescription& d) { d.kind = ImageDescription::Image2DArray; }},
      {"width", [](ImageDescription& d) { d.width = 33; }},
      {"height", [](ImageDescription& d) { d.height = 31; }},
      {"depth", [](ImageDescription& d) { d.depth = 1; }},
      {"format", [](ImageDescription& d) { d.format = VK_FORMAT_B8G8R8A8_UNORM; }},
      {"usage", [](ImageDescription& d) { d.usage = 1; }},
      {"arrayLayers", [](ImageDescription& d) { d.arrayLayers = 1; }},
      {"reserved", [](ImageDescription& d) { d.reserved = 7; }},
  };
  // Kept in made so the new images stay hot and never become candidates for later requests.
  std::vector<ImageHandle> made;
  for (const Case& c : cases) {
    ImageDescription changed = base;
    c.change(changed);
    made.push_back(manager_->CreateImage(changed));
    VulkanImage* image = manager_->GetImage(made.back());
    ASSERT_NE(image, nullptr) << c.field;
    EXPECT_NE(image, cold) << c.field;
    EXPECT_EQ(image->Description(), changed) << c.field;
  }
  // No changed request took the cold image, so the original description still finds it.
  const ImageHandle again = manager_->CreateImage(base);
  EXPECT_EQ(manager_->GetImage(again), cold);
}

TEST_F(ImageManagerTest, StatisticsCountWrappersAmongHotAndWrappersNeverGoCold) {
  EXPECT_EQ(manager_->Statistics(),
            "Num Hot Images: 0\nHot Image Memory (MB): 0.0\nNum Wrapper Images: 0\nWrapper Image Memory (MB): 0.0\n"
            "Num Cold Images: 0\nCold Image Memory (MB): 0.0");
  ImageHandle a = manager_->CreateImage(Rgba(512, 256));  // 0.5 MiB
  const ImageHandle b = manager_->CreateImage(Rgba(512, 256));
  EXPECT_FALSE(manager_->RegisterWrapper(nullptr).IsValid());
  // 1024*512*4 = 2097152 bytes; wrappers also count among hot images, so hot memory is 0.5 + 0.5 +
  // 2 = 3.0 MB.
  ImageHandle wrapper = manager_->RegisterWrapper(VulkanImage::Create(Device(), Rgba(1024, 512)));  // 2 MiB
  ASSERT_TRUE(a.IsValid() && b.IsValid() && wrapper.IsValid());
  EXPECT_NE(manager_->GetImage(wrapper), nullptr);
  EXPECT_EQ(manager_->Statistics(),
            "Num Hot Images: 3\nHot Image Memory (MB): 3.0\nNum Wrapper Images: 1\nWrapper Image Memory (MB): 2.0\n"
            "Num Cold Images: 0\nCold Image Memory (MB): 0.0");

  a = ImageHandle();
  const uint64_t wrapperIndex = wrapper.Index(), wrapperId = wrapper.Id();
  wrapper = ImageHandle();
  // a goes cold; the wrapper is dropped outright rather than kept cold, leaving b alone hot.
  manager_->Collect();
  EXPECT_EQ(manager_->GetImage(HandleLike<ImageHandle>(wrapperIndex, wrapperId)), nullptr);
  EXPECT_EQ(manager_->Statistics(),
            "Num Hot Images: 1\nHot Image Memory (MB): 0.5\nNum Wrapper Images: 0\nWrapper Image Memory (MB): 0.0\n"
            "Num Cold Images: 1\nCold Image Memory (MB): 0.5");
  // Reclaim destroys the cold image; hot ones stay.
  manager_->Reclaim();
  EXPECT_EQ(manager_->Statistics(),
            "Num Hot Images: 1\nHot Image Memory (MB): 0.5\nNum Wrapper Images: 0\nWrapper Image Memory (MB): 0.0\n"
            "Num Cold Images: 0\nCold Image Memory (MB): 0.0");
}

TEST_F(ImageManagerTest, FailedCreationReclaimsEveryBinAndRetriesOnce) {
  // Shares bins_ with the image manager, so the reclamation after a failed creation reaches its
  // cold buffers as well.
  std::unique_ptr<BufferManager> buffers = BufferManager::Create(Device(), bins_);
  struct Case {
    int failures;
    bool valid;
  };
  for (const Case& c : {Case{1, true}, Case{2, false}}) {
    SCOPED_TRACE(c.failures);
    // Clears whatever the previous case left, such as its 20x20 image, which would otherwise also
    // sit cold.
    bins_.CollectAll();
    bins_.ReclaimAll();
    // Something cold in both managers for the reclamation step to free.
    manager_->CreateImage(Rgba(8, 8));
    buffers->AcquireStaging(100);
    bins_.CollectAll();
    ASSERT_NE(manager_->Statistics().find("Num Cold Images: 1\n"), std::string::npos);
    log_.Clear();
    // Per the expectations below, with 1 the first creation fails and the retry after reclamation
    // succeeds; with 2 both fail. Either way the maker is called twice and one retry warning is
    // logged.
    maker_ = FailingMaker{c.failures};

    const ImageHandle handle = manager_->CreateImage(Rgba(20, 20));
    EXPECT_EQ(handle.IsValid(), c.valid);
    EXPECT_EQ(manager_->GetImage(handle) != nullptr, c.valid);
    EXPECT_EQ(maker_.calls, 2);
    EXPECT_EQ(RetryWarnings(), 1u);
    EXPECT_NE(manager_->Statistics().find("Num Cold Images: 0\n"), std::string::npos);
    // The cold staging buffer acquired above is gone too, freed by the image manager's failure
    // path through the shared bins.
    EXPECT_NE(buffers->Statistics().find("Staging: 0 / 0 "), std::string::npos);
  }
  buffers.reset();
}

// Whatever is still referenced, cold or pooled goes with its manager; the referee reports any leak
// when the device is destroyed.
TEST_F(ImageManagerTest, DestroyedManagersTakeEverythingAndLeaveTheBins) {
  std::unique_ptr<BufferManager> buffers = BufferManager::Create(Device(), bins_);
  const ImageHandle image = manager_->CreateImage(Rgba(8, 8));
  const ImageHandle wrapper = manager_->RegisterWrapper(VulkanImage::Create(Device(), Rgba(4, 4)));
  // Discarded, so it is cold after CollectAll; likewise the 70000-byte staging buffer and the
  // index buffer below.
  manager_->CreateImage(Rgba(2, 2));
  const StagingHandle staging = buffers->AcquireStaging(10);
  const SoftHandle software = buffers->AcquireSoftware();
  const VertexHandle vertex = buffers->AdoptDeviceLocal<VertexHandle>(buffers->AcquirePooled<VertexHandle>(10));
  buffers->AcquireStaging(70000);
  buffers->AdoptDeviceLocal<IndexHandle>(buffers->AcquirePooled<IndexHandle>(10));
  bins_.CollectAll();
  ASSERT_TRUE(image.IsValid() && wrapper.IsValid() && staging.IsValid() && software.IsValid() && vertex.IsValid());
  EXPECT_EQ(bins_.Size(), 2u);
  manager_.reset();
  buffers.reset();
  // Both managers leave bins_ although handles to their images and buffers are still held here.
  EXPECT_EQ(bins_.Size(), 0u);
}

TEST_F(ImageManagerTest, HandlesDroppedOnAnotherThreadDuringCollect) {
  constexpr int kCount = 48;
  std::vector<ImageHandle> dropped, kept;
  for (int i = 0; i < kCount; ++i) {
    dropped.push_back(manager_->CreateImage(Rgba(8, 8)));
    kept.push_back(manager_->CreateImage(Rgba(4, 4)));
  }
  std::atomic<bool> done{false};
  // Drops and copies run on this thread while the main thread collects, so a collection can meet a
  // reference change mid-scan.
  std::thread dropper([&] {
    // Copies of kept handles come and go as well: the kept images must never look unreferenced.
    for (int i = 0; i < kCount; ++i) {
      ImageHandle copy = kept[static_cast<size_t>(i)];
      dropped[static_cast<size_t>(i)] = ImageHandle();
      std::this_thread::yield();
    }
    done = true;
  });
  while (!done) manager_->Collect();
  dropper.join();
  // Catches drops made after the loop's last collection.
  manager_->Collect();
  for (const ImageHandle& handle : kept) EXPECT_NE(manager_->GetImage(handle), nullptr);
  // All 48 kept images stay hot and all 48 dropped ones are cold: none lost, none destroyed.
  EXPECT_NE(manager_->Statistics().find("Num Hot Images: 48\n"), std::string::npos) << manager_->Statistics();
  EXPECT_NE(manager_->Statistics().find("Num Cold Images: 48\n"), std::string::npos) << manager_->Statistics();
}

}  // namespace
}  // namespace vorn
