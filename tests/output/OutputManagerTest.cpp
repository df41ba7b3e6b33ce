// The output manager with fake outputs: deferred removal across frames, posted destruction,
// enumeration through registered types.
#include <gtest/gtest.h>

#include "threading/MainThread.h"
#include "output/GfxOutputManager.h"
#include "tests/output/OutputFakes.h"
#include "tests/support/VulkanFixture.h"

namespace vorn {
namespace {

// Derives from the plain device fixture, so these tests need no X server, only a Vulkan device.
class OutputManagerTest : public VulkanFixture {
 protected:
  void SetUp() override {
    // MainThread::Get runs before the device fixture's set-up, the same call WindowTest makes to
    // mark this thread as the main thread, so RunPostedCalls below runs what the manager posts.
    MainThread::Get();
    VulkanFixture::SetUp();
  }
  // Runs the main thread's posted calls, as one main-loop iteration would.
  static void RunPostedCalls() { MainThread::Get().Async().InvokeAll(); }
};

// Removal between AcquireTargets and PresentTargets is deferred: the target already handed out is
// still presented, the next frame skips the output and posts its destruction, and only running the
// posted calls destroys it.
TEST_F(OutputManagerTest, OutputRemovedDuringAFrameIsPresentedOnceThenDestroyedByThePostedCall) {
  GfxOutputManager manager(Device());
  FakeOutputRecord record;
  FakeOutputCreateInfo info(record);
  const GfxOutputHandle output = manager.CreateOutput(info);
  ASSERT_TRUE(output.IsValid());

  std::vector<GfxAcquiredTarget> targets = manager.AcquireTargets();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].output, output);
  // RemoveOutput reports success here although nothing is destroyed yet, because a target from
  // this output is still held.
  EXPECT_TRUE(manager.RemoveOutput(output));
  EXPECT_EQ(record.destroyed, 0);
  manager.PresentTargets(targets);
  EXPECT_EQ(record.presented, 1);
  EXPECT_EQ(record.destroyed, 0);

  // The next frame no longer uses it and hands it to the main thread.
  targets = manager.AcquireTargets();
  EXPECT_TRUE(targets.empty());
  // acquired stays at 1, so the removed output was not asked for a target in the second frame.
  EXPECT_EQ(record.acquired, 1);
  EXPECT_EQ(record.destroyed, 0);
  // A PendingCount of 1 means the destruction has been posted to the main thread but has not run.
  EXPECT_EQ(manager.PendingCount(), 1);
  manager.PresentTargets(targets);
  EXPECT_EQ(record.presented, 1);

  RunPostedCalls();
  EXPECT_EQ(record.destroyed, 1);
  EXPECT_EQ(manager.OutputCount(), 0u);
  EXPECT_EQ(manager.PendingCount(), 0);
  // After the posted call ran, the handle names no output, so removing it again reports false.
  EXPECT_FALSE(manager.RemoveOutput(output));
}

// Three frames check that repeated removals of one output queue a single destruction, while a
// second output keeps working throughout.
TEST_F(OutputManagerTest, RemovingTwiceInOneFrameQueuesOnce) {
  GfxOutputManager manager(Device());
  FakeOutputRecord record;
  FakeOutputRecord keptRecord;
  FakeOutputCreateInfo info(record);
  FakeOutputCreateInfo keptInfo(keptRecord);
  const GfxOutputHandle output = manager.CreateOutput(info);
  const GfxOutputHandle kept = manager.CreateOutput(keptInfo);

  std::vector<GfxAcquiredTarget> targets = manager.AcquireTargets();
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_TRUE(manager.RemoveOutput(output));
  // The second removal in the same frame also returns true; PendingCount being 1 in the next frame
  // shows it was not queued twice.
  EXPECT_TRUE(manager.RemoveOutput(output));
  manager.PresentTargets(targets);

  targets = manager.AcquireTargets();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].output, kept);
  EXPECT_EQ(manager.PendingCount(), 1);
  // Removing it again while it waits for the main thread changes nothing.
  EXPECT_TRUE(manager.RemoveOutput(output));
  manager.PresentTargets(targets);

  // In this third frame PendingCount is still 1: the removal made while the output waited for the
  // main thread added no second entry.
  targets = manager.AcquireTargets();
  EXPECT_EQ(targets.size(), 1u);
  EXPECT_EQ(manager.PendingCount(), 1);  // nothing more was queued
  manager.PresentTargets(targets);
  RunPostedCalls();
  EXPECT_EQ(record.destroyed, 1);
  EXPECT_EQ(keptRecord.destroyed, 0);
  EXPECT_EQ(manager.OutputCount(), 1u);
}

// Once a frame's targets have been presented the manager holds none, so removal destroys the
// output immediately and leaves nothing pending.
TEST_F(OutputManagerTest, RemovalOutsideAFrameDestroysAtOnce) {
  GfxOutputManager manager(Device());
  FakeOutputRecord record;
  FakeOutputCreateInfo info(record);
  const GfxOutputHandle output = manager.CreateOutput(info);
  manager.PresentTargets(manager.AcquireTargets());
  EXPECT_TRUE(manager.RemoveOutput(output));
  EXPECT_EQ(record.destroyed, 1);
  EXPECT_FALSE(manager.RemoveOutput(output));
  // A default-constructed handle is refused the same way as a removed one.
  EXPECT_FALSE(manager.RemoveOutput(GfxOutputHandle()));
  EXPECT_EQ(manager.PendingCount(), 0);
}

// A creation info whose CreateOutput returns null yields an invalid handle and adds no output, and
// an output reporting an invalid target is still asked for it but gets no entry in the frame.
TEST_F(OutputManagerTest, InvalidTargetsAreSkippedAndFailedCreationGivesNoHandle) {
  GfxOutputManager manager(Device());
  FakeOutputRecord failedRecord;
  FakeOutputCreateInfo failing(failedRecord, true);
  EXPECT_FALSE(manager.CreateOutput(failing).IsValid());
  EXPECT_EQ(manager.OutputCount(), 0u);

  FakeOutputRecord record;
  FakeOutputCreateInfo info(record);
  const GfxOutputHandle output = manager.CreateOutput(info);
  struct MakeInvalid : GfxOutputManagerVisitor {
    // The static_cast relies on the handle naming an output that FakeOutputCreateInfo made as a
    // FakeOutput.
    void Visit(GfxOutput& visited) override { static_cast<FakeOutput&>(visited).valid = false; }
  } makeInvalid;
  ASSERT_TRUE(manager.VisitOutput(output, makeInvalid));
  const std::vector<GfxAcquiredTarget> targets = manager.AcquireTargets();
  EXPECT_TRUE(targets.empty());
  EXPECT_EQ(record.acquired, 1);
  EXPECT_EQ(record.afterAcquire, 1);  // told after the locks are released, valid target or not
  manager.PresentTargets(targets);
  EXPECT_EQ(record.presented, 0);
  // VisitOutput reports false for a handle that names no output and does not call the visitor.
  EXPECT_FALSE(manager.VisitOutput(GfxOutputHandle(), makeInvalid));
}

// The output is still waiting for a posted call that is never run when the manager goes out of
// scope.
TEST_F(OutputManagerTest, DestroyingTheManagerDestroysRemainingOutputs) {
  FakeOutputRecord record;
  {
    GfxOutputManager manager(Device());
    FakeOutputCreateInfo info(record);
    const GfxOutputHandle output = manager.CreateOutput(info);
    const std::vector<GfxAcquiredTarget> targets = manager.AcquireTargets();
    manager.RemoveOutput(output);
    manager.PresentTargets(targets);
    manager.PresentTargets(manager.AcquireTargets());  // now queued for the main thread, never run
  }
  // Exactly one destruction, by the manager's own teardown, since the posted call never ran.
  EXPECT_EQ(record.destroyed, 1);
}

}  // namespace
}  // namespace vorn
