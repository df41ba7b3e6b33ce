// Font registry: one entry per (source, size), handles and their keys, failures, threads, device registration.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "FontTestSupport.h"
#include "framework/font/EmbeddedFont.h"
#include "framework/font/FontRegistry.h"
#include "framework/font/FontRegistrySlot.h"

namespace vorn {
namespace {

using test::FakePageSink;

// No font folders: these tests are about loading, not about the system's fonts.
std::unique_ptr<FontRegistry> MakeRegistry(FakePageSink& sink) {
  // Each test declares its sink before the registry, so the sink is destroyed after the registry
  // that was given it.
  return std::make_unique<FontRegistry>(sink, std::vector<std::string>{});
}

TEST(FontSourceTest, KeysCompareBySourceKindTextAddressAndSize) {
  static const uint8_t block[8] = {};
  std::string withZero("a.ttf\0tail", 10);
  struct Case {
    FontKey a;
    FontKey b;
    bool equal;
  };
  // Expected: paths compare as text up to a zero byte, so the 10-character string with a zero
  // after "a.ttf" matches. Memory sources compare by address and length, not content, and a path
  // never equals a memory source.
  const Case cases[] = {
      {{FontSource::FromPath("a.ttf"), 12}, {FontSource::FromPath("a.ttf"), 12}, true},
      {{FontSource::FromPath("a.ttf"), 12}, {FontSource::FromPath(withZero), 12}, true},
      {{FontSource::FromPath("a.ttf"), 12}, {FontSource::FromPath("b.ttf"), 12}, false},
      {{FontSource::FromPath("a.ttf"), 12}, {FontSource::FromPath("a.ttf"), 13}, false},
      {{FontSource::FromMemory(block, 8), 12}, {FontSource::FromMemory(block, 8), 12}, true},
      {{FontSource::FromMemory(block, 8), 12}, {FontSource::FromMemory(block, 7), 12}, false},
      {{FontSource::FromMemory(block, 8), 12}, {FontSource::FromMemory(block + 1, 8), 12}, false},
      {{FontSource::FromPath(""), 12}, {FontSource::FromMemory(nullptr, 0), 12}, false},
      {{FontSource{}, 12}, {FontSource{}, 12}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.source.path << " / " << c.b.source.path;
    if (c.equal) {
      // Only equal keys must hash alike; unequal ones may collide.
      EXPECT_EQ(std::hash<FontKey>{}(c.a), std::hash<FontKey>{}(c.b));
    }
  }
}

TEST(FontRegistryTest, SameSourceAndSizeGiveTheSameEntry) {
  FakePageSink sink;
  auto registry = MakeRegistry(sink);
  std::span<const uint8_t> bytes = EmbeddedDefaultFont();
  FontHandle first = registry->LoadFont(FontSource::Default(), 16);
  ASSERT_TRUE(first.IsValid());
  // The default source is expected to match a memory source over the embedded bytes, giving one
  // entry for both.
  FontHandle second = registry->LoadFont(FontSource::FromMemory(bytes.data(), bytes.size()), 16);
  EXPECT_TRUE(second == first);
  EXPECT_EQ(second.Index(), first.Index());
  EXPECT_EQ(registry->FindFont(first), registry->FindFont(second));
  EXPECT_EQ(second.extra.size, 16);
  EXPECT_TRUE(second.extra.source == FontSource::Default());
  EXPECT_EQ(sink.uploads, 0);  // nothing is uploaded before the first lookup

  FontHandle bigger = registry->LoadFont(FontSource::Default(), 24);
  ASSERT_TRUE(bigger.IsValid());
  EXPECT_FALSE(bigger == first);
  FontEntry* entry = registry->FindFont(bigger);
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry, registry->FindFont(first));
  EXPECT_EQ(entry->font->Size(), 24);
  ASSERT_NE(entry->atlas, nullptr);
  EXPECT_TRUE(entry->atlas->EnsureGlyph('x'));  // usable through the registry as it is
  EXPECT_NE(entry->atlas->FindGlyph('x'), nullptr);
  // Only the 24 px atlas has been looked up, so there is one upload in all; the 16 px entry still
  // has none.
  EXPECT_EQ(sink.uploads, 1);

  FontHandle byPath = registry->LoadFont(FontSource::FromPath(test::kNotoSans), 16);
  ASSERT_TRUE(byPath.IsValid());
  EXPECT_FALSE(byPath == first);  // another source, even with the same bytes
  // A second load by the same path and size returns the cached handle.
  EXPECT_TRUE(registry->LoadFont(FontSource::FromPath(test::kNotoSans), 16) == byPath);
}

TEST(FontRegistryTest, FailedLoadsGiveInvalidHandlesAndAreNotCached) {
  FakePageSink sink;
  auto registry = MakeRegistry(sink);
  test::LogCapture log;
  test::ScratchFolder folder;
  const std::string path = folder.Path() + "later.ttf";
  std::vector<uint8_t> junk(1000, 0x5A);
  test::WriteFile(path, junk);

  // Loads from the junk file, from the same junk in memory and from a default-constructed source
  // must all fail.
  EXPECT_FALSE(registry->LoadFont(FontSource::FromPath(path), 16).IsValid());
  EXPECT_FALSE(registry->LoadFont(FontSource::FromMemory(junk.data(), junk.size()), 16).IsValid());
  EXPECT_FALSE(registry->LoadFont(FontSource{}, 16).IsValid());
  EXPECT_TRUE(log.AllMessages().empty());  // the caller decides what a missing font means

  // Had the failure been cached, the good file would not be looked at.
  test::WriteFile(path, test::ReadFile(test::kNotoSans));
  // Same path and size as the first failed load; only an uncached failure lets the rewritten file
  // be read.
  FontHandle handle = registry->LoadFont(FontSource::FromPath(path), 16);
  EXPECT_TRUE(handle.IsValid());
  EXPECT_NE(registry->FindFont(handle), nullptr);
}

TEST(FontRegistryTest, HandlesThatDoNotResolveFindNothing) {
  FakePageSink sink;
  auto registry = MakeRegistry(sink);
  FontHandle handle = registry->LoadFont(FontSource::Default(), 16);
  ASSERT_TRUE(handle.IsValid());
  // A default-constructed handle resolves to nothing, even while an entry exists.
  EXPECT_EQ(registry->FindFont(FontHandle()), nullptr);

  // A handle from another registry's table, for a slot this one never made.
  FakePageSink otherSink;
  auto other = MakeRegistry(otherSink);
  other->LoadFont(FontSource::FromPath(test::kDejaVuSans), 10);
  FontHandle foreign = other->LoadFont(FontSource::FromPath(test::kDejaVuSans), 11);
  // The other registry made two entries, so this index lies past the single one this registry
  // holds.
  ASSERT_EQ(foreign.Index(), 1u);
  EXPECT_EQ(registry->FindFont(foreign), nullptr);
}

TEST(FontRegistryTest, ThreadsLoadingTogetherAllGetUsableHandles) {
  FakePageSink sink;
  auto registry = MakeRegistry(sink);
  constexpr int kThreads = 4;
  std::vector<FontHandle> handles(kThreads * 2);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied into each thread and everything else is shared; each thread writes only its own
    // two elements of the presized vector.
    threads.emplace_back([&, t] {
      handles[t * 2] = registry->LoadFont(FontSource::Default(), 14);
      handles[t * 2 + 1] = registry->LoadFont(FontSource::Default(), 15 + t);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const FontHandle& handle : handles) {
    ASSERT_TRUE(handle.IsValid());
    EXPECT_NE(registry->FindFont(handle), nullptr);
  }
  // Whichever load finished last is the one the cache hands out from now on.
  FontHandle cached = registry->LoadFont(FontSource::Default(), 14);
  // The four 14 px handles need not match each other; the cached one only has to be among them.
  EXPECT_TRUE(std::any_of(handles.begin(), handles.end(), [&](const FontHandle& h) { return h == cached; }));
}

TEST(FontRegistrySlotTest, StoringRegistersUnderTheDeviceAndReplacingUnregisters) {
  FakePageSink first, second;
  int otherDevice = 0;
  // The first sink's Device() is its own address and the second's is otherDevice, so each registry
  // is registered under a different key.
  second.device = &otherDevice;
  {
    FontRegistrySlot slot;
    EXPECT_EQ(FontRegistryForDevice(&first), nullptr);
    slot.Store(MakeRegistry(first));
    FontRegistry* registered = slot.Get();
    EXPECT_EQ(FontRegistryForDevice(&first), registered);

    // Replacing unregisters the old registry's device and registers the new one's.
    slot.Store(MakeRegistry(second));
    EXPECT_EQ(FontRegistryForDevice(&first), nullptr);
    EXPECT_EQ(FontRegistryForDevice(&otherDevice), slot.Get());

    // Storing null empties the slot and unregisters without registering anything.
    slot.Store(nullptr);
    EXPECT_EQ(FontRegistryForDevice(&otherDevice), nullptr);
    EXPECT_EQ(slot.Get(), nullptr);

    slot.Store(MakeRegistry(first));
    EXPECT_NE(FontRegistryForDevice(&first), nullptr);
  }
  // The slot going away takes its registry with it.
  EXPECT_EQ(FontRegistryForDevice(&first), nullptr);
  EXPECT_EQ(FontRegistryForDevice(&otherDevice), nullptr);
}

}  // namespace
}  // namespace vorn
