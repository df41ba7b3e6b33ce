// Collection participants: the registry without duplicates, call order, and the reclaim-and-retry rule.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vulkan/handles/GarbageBins.h"
#include "vulkan/handles/HandleTable.h"
#include "vulkan/handles/ReclaimAndRetry.h"
#include "platform/Log.h"
#include "tests/vulkan/handles/HandleKinds.h"

namespace vorn {
namespace {

using namespace test;

// Records every call in a shared journal, so tests can check call order across bins.
class RecordingBin : public GarbageBin {
 public:
  RecordingBin(std::string name, std::vector<std::string>* journal) : name_(std::move(name)), journal_(journal) {}
  void Collect() override { journal_->push_back("collect " + name_); }
  void Reclaim() override { journal_->push_back("reclaim " + name_); }

 private:
  std::string name_;
  std::vector<std::string>* journal_;
};

TEST(GarbageBinsTest, RegisterKeepsOneEntryAndWalksInOrder) {
  std::vector<std::string> journal;
  GarbageBins bins;
  RecordingBin sync("sync", &journal), shader("shader", &journal);
  bins.Register(sync);
  bins.Register(shader);
  // Registering the same bin again adds no second entry, so the size stays two.
  bins.Register(sync);
  EXPECT_EQ(bins.Size(), 2u);
  bins.CollectAll();
  bins.ReclaimAll();
  // All bins collect, in registration order, before any bin reclaims.
  EXPECT_EQ(journal, (std::vector<std::string>{"collect sync", "collect shader", "reclaim sync", "reclaim shader"}));
  bins.Unregister(sync);
  EXPECT_FALSE(bins.Contains(sync));
  EXPECT_TRUE(bins.Contains(shader));
}

TEST(GarbageBinsTest, DestroyedBinLeavesTheList) {
  std::vector<std::string> journal;
  GarbageBins bins;
  RecordingBin kept("kept", &journal);
  bins.Register(kept);
  {
    RecordingBin gone("gone", &journal);
    bins.Register(gone);
    EXPECT_EQ(bins.Size(), 2u);
  }
  EXPECT_EQ(bins.Size(), 1u);
  bins.CollectAll();
  EXPECT_EQ(journal, (std::vector<std::string>{"collect kept"}));
}

// Captures log text into a string. SetColour does nothing, so no colour output mixes into the
// text.
class CountingWriter : public TextWriter {
 public:
  void SetColour(int) override {}
  void Write(std::string_view text) override { out << text; }
  void WriteLine(std::string_view text) override { out << text << "\n"; }
  std::ostringstream out;
};

class ReclaimAndRetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Logger::Get().SetEnabled(LogInfo | LogWarning | LogError);
    Logger::Get().AddSink(&log_);
    bins_.Register(bin_);
  }
  // The sink is a fixture member, so it is removed before the fixture goes away.
  void TearDown() override { Logger::Get().RemoveSink(&log_); }
  int Warnings() const {
    std::string text = log_.out.str();
    int count = 0;
    // Counts whole warning lines. The search goes on from one past each hit, so every occurrence
    // is found once.
    for (size_t at = text.find(kWarning); at != std::string::npos; at = text.find(kWarning, at + 1)) ++count;
    return count;
  }

  static constexpr const char* kWarning = "WARN: Allocation failed, retrying after memory reclamation step.\n";
  std::vector<std::string> journal_;
  // Declared after `journal_`, so the pointer it takes refers to an already built member.
  RecordingBin bin_{"bin", &journal_};
  GarbageBins bins_;
  CountingWriter log_;
};

TEST_F(ReclaimAndRetryTest, HandleAttempts) {
  HandleTable<int, StagingHandle> table;
  int memory = 0;
  struct Case {
    const char* name;
    int failures;  // attempts that fail before one succeeds
    bool valid;
    int warnings;
    std::vector<std::string> steps;
  } cases[] = {
      {"first try succeeds", 0, true, 0, {}},
      {"retry succeeds", 1, true, 1, {"collect bin", "reclaim bin"}},
      {"retry fails too", 2, false, 1, {"collect bin", "reclaim bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal_.clear();
    log_.out.str("");
    int attempts = 0;
    // The attempt runs at most twice. Between the tries, each bin collects and then reclaims once,
    // and one warning is logged.
    StagingHandle result = ReclaimAndRetry(bins_, [&] {
      if (attempts++ < c.failures) {
        StagingHandle failed;
        failed.extra = MappedRange{64, &memory};  // a failed attempt's leftovers must not leak out
        return failed;
      }
      return table.Insert(std::make_unique<int>(attempts), MappedRange{64, &memory});
    });
    EXPECT_EQ(result.IsValid(), c.valid);
    // A failed result comes back with a zero extra even when the attempt filled one in.
    EXPECT_EQ(result.extra.size, c.valid ? 64u : 0u);
    EXPECT_EQ(result.extra.mapped, c.valid ? &memory : nullptr);
    // failures 0 gives one attempt; 1 or 2 give two, since no third try is made.
    EXPECT_EQ(attempts, std::min(c.failures + 1, 2));
    EXPECT_EQ(Warnings(), c.warnings) << log_.out.str();
    EXPECT_EQ(journal_, c.steps);
  }
}

TEST_F(ReclaimAndRetryTest, PointerAttemptFailingTwiceGivesNull) {
  int attempts = 0;
  std::unique_ptr<int> result = ReclaimAndRetry(bins_, [&]() -> std::unique_ptr<int> {
    ++attempts;
    return nullptr;
  });
  EXPECT_EQ(result, nullptr);
  // Two null results: the first try, then one retry after reclamation, and then no more.
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(Warnings(), 1);
}

}  // namespace
}  // namespace vorn
