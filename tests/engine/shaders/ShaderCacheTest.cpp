// Compiled code kept between runs: what a run stores the next run finds without compiling, by stage and exact
// text; a damaged file is compiled anew and replaced; the file stays bounded; and a shader manager with a
// cache makes its second run's modules from it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ShaderTestFolder.h"
#include "engine/shaders/ShaderCache.h"
#include "engine/shaders/ShaderManager.h"
#include "engine/shaders/ShaderStage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/VulkanFixture.h"

namespace vorn {
namespace {

// The fragment text is the cache key, together with the stage, so its exact characters matter.
constexpr const char* kFragment = "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n";

// Reads the whole file as bytes; a missing file gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so a shorter damaged copy does not keep the old file's tail.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Entries are keyed by stage plus exact text: "a" under fragment and under vertex are separate,
// and "a " with a trailing space misses.
TEST(ShaderCacheTest, WhatOneRunStoresTheNextFindsByStageAndExactText) {
  ShaderTestFolder folder;
  const std::string file = folder.Path() + "cache/ShaderCache.bin";
  {
    ShaderCache cache(file);
    EXPECT_FALSE(cache.Find(ShaderStage::kFragment, "a"));
    cache.Store(ShaderStage::kFragment, "a", {1, 2, 3});
    cache.Store(ShaderStage::kVertex, "a", {4});
    cache.Store(ShaderStage::kVertex, "b", {5, 6});
    ASSERT_TRUE(cache.Save());
  }
  ShaderCache cache(file);
  EXPECT_EQ(cache.Find(ShaderStage::kFragment, "a"), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(cache.Find(ShaderStage::kVertex, "a"), (std::vector<uint32_t>{4}));
  EXPECT_EQ(cache.Find(ShaderStage::kVertex, "b"), (std::vector<uint32_t>{5, 6}));
  EXPECT_FALSE(cache.Find(ShaderStage::kFragment, "b"));
  EXPECT_FALSE(cache.Find(ShaderStage::kFragment, "a "));
  // Counters belong to this instance only: three finds hit, and "b" under fragment and "a " miss.
  EXPECT_EQ(cache.Hits(), 3u);
  EXPECT_EQ(cache.Misses(), 2u);
  // Nothing new: the file is left as it is.
  const std::vector<uint8_t> before = ReadFile(file);
  std::filesystem::remove(file);
  ASSERT_TRUE(cache.Save());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(before.empty());
}

TEST(ShaderCacheTest, ADamagedFileIsCompiledAnewAndReplaced) {
  ShaderTestFolder folder;
  const std::string file = folder.Path() + "ShaderCache.bin";
  {
    ShaderCache cache(file);
    cache.Store(ShaderStage::kFragment, "text", {7, 8});
    ASSERT_TRUE(cache.Save());
  }
  const std::vector<uint8_t> good = ReadFile(file);
  // One entry with two code words makes 32 bytes. The cases rely only on the magic at 0, the
  // version at 4, the entry count at 8, the entry's word count at 24 and the 8 code bytes at the
  // end.
  ASSERT_EQ(good.size(), 4u + 4 + 4 + 4 + 4 + 4 + 4 + 8);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Each copy carries one kind of damage: a wrong magic, an unknown version, a count above the
  // entries present, 3 bytes cut off, one trailing byte, or a zero word count.
  std::vector<uint8_t> magic = good, version = good, count = good, cut(good.begin(), good.end() - 3), longer = good,
                       noCode = good;
  magic[0] = 'X';
  version[4] = 9;
  count[8] = 2;
  longer.push_back(0);
  noCode[24] = 0;  // the entry's word count
  const Case cases[] = {{"magic", magic}, {"version", version}, {"count", count},
                        {"cut", cut},     {"trailing", longer}, {"no code", noCode}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(file, c.bytes);
    LogCapture log;
    {
      ShaderCache cache(file);
      EXPECT_FALSE(cache.Find(ShaderStage::kFragment, "text"));
      // Each damaged file is reported as a warning and its entries are not used.
      EXPECT_TRUE(log.Contains(LogWarning, "The shader cache " + file + " is damaged; its shaders are compiled anew."));
      cache.Store(ShaderStage::kFragment, "text", {7, 8});
      ASSERT_TRUE(cache.Save());
    }
    // Storing the same entry again and saving gives bytes identical to the good file, so the
    // damaged file is fully replaced.
    EXPECT_EQ(ReadFile(file), good);
  }
}

// Fills the cache to kMaxEntries. The next run uses "7" and adds "edited", which puts it over the
// limit. On save, entries this run neither found nor stored are dropped: "8" is gone while "7" and
// "edited" stay.
TEST(ShaderCacheTest, OverTheLimitWhatThisRunDidNotUseIsLeftOut) {
  ShaderTestFolder folder;
  const std::string file = folder.Path() + "ShaderCache.bin";
  {
    ShaderCache cache(file);
    for (uint32_t i = 0; i < ShaderCache::kMaxEntries; ++i)
      cache.Store(ShaderStage::kFragment, std::to_string(i), {i + 1});
    ASSERT_TRUE(cache.Save());
  }
  {
    ShaderCache cache(file);
    EXPECT_TRUE(cache.Find(ShaderStage::kFragment, "7"));
    cache.Store(ShaderStage::kFragment, "edited", {99});
    ASSERT_TRUE(cache.Save());
  }
  ShaderCache cache(file);
  EXPECT_EQ(cache.Find(ShaderStage::kFragment, "7"), std::vector<uint32_t>{8});
  EXPECT_EQ(cache.Find(ShaderStage::kFragment, "edited"), std::vector<uint32_t>{99});
  EXPECT_FALSE(cache.Find(ShaderStage::kFragment, "8"));
}

class ShaderCacheManagerTest : public VulkanFixture {};

// The first manager misses and compiles the fragment shader, and by the time it is gone the file
// exists. The second manager finds that fragment and compiles only the new vertex shader.
TEST_F(ShaderCacheManagerTest, TheSecondRunMakesItsModulesFromTheCache) {
  ShaderTestFolder folder;
  const std::string file = folder.Path() + "ShaderCache.bin";
  std::vector<uint32_t> compiled;
  {
    ShaderManager manager(&Device());
    manager.SetupCaching(file);
    const ModuleHandle module = manager.CreateModule(ShaderStage::kFragment, kFragment);
    ASSERT_TRUE(module.IsValid());
    EXPECT_EQ(manager.Cache()->Misses(), 1u);
    EXPECT_EQ(manager.Cache()->Hits(), 0u);
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  ShaderManager manager(&Device());
  manager.SetupCaching(file);
  const ProgramHandle program =
      manager.CreateProgram("#version 450\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n", kFragment);
  EXPECT_TRUE(program.IsValid());
  EXPECT_EQ(manager.Cache()->Hits(), 1u);    // the fragment module
  EXPECT_EQ(manager.Cache()->Misses(), 1u);  // the new vertex module
}

}  // namespace
}  // namespace vorn
