// Schedules: keys, repeats at computed times, chains of call-backs, per-frame updates, and the
// end of a node's timers with the node.
#include <gtest/gtest.h>

#include "platform/engine/actions/Action.h"
#include "tests/engine/EngineTestScene.h"

namespace engine_tests {
namespace {

using namespace engine;

// Runs timers on bare nodes and records when, in what order and with what dt each callback fires.
// Time moves only through advanceFrames and advanceSeconds, and a single long frame may hold many
// due times. Inside a callback now() gives the moment the work was due, not the end of the frame,
// which is what lets the tests compare exact times. The callbacks write to the test's locals by
// reference, so those must outlive the timers.
class SchedulerTest : public SceneTest {};

TEST_F(SchedulerTest, AKeyReplacesItsOwnScheduleOnlyAndUnscheduleCancels) {
  auto node = addNode();
  auto other = addNode();
  std::vector<std::string> fired;
  auto mark = [&](const char* what) { return [&fired, what](float) { fired.push_back(what); }; };
  node->scheduleOnce(mark("a-first"), 0.5f, "a");
  // Takes the place of a-first under the same key, so nothing fires at 0.5 s; the same key on
  // other is a separate schedule.
  node->scheduleOnce(mark("a-second"), 0.8f, "a");
  node->scheduleOnce(mark("b"), 0.3f, "b");
  node->scheduleOnce(mark("c"), 0.4f, "c");
  other->scheduleOnce(mark("other-a"), 0.6f, "a");
  node->unschedule("c");
  EXPECT_TRUE(node->isScheduled("a"));
  EXPECT_FALSE(node->isScheduled("c"));

  advanceFrames(1, 1.0f);

  // All due times fall in one frame, yet the calls come by due time: 0.3, 0.6, then 0.8 s.
  EXPECT_EQ(fired, (std::vector<std::string>{"b", "other-a", "a-second"}));
  EXPECT_FALSE(node->isScheduled("a"));
}

TEST_F(SchedulerTest, RepeatsFallOnStartPlusDelayPlusIntervalsAtAnyFrameLength) {
  struct Case {
    float delay;
    std::vector<double> at;
    std::vector<float> dts;
  };
  // Three repeats make four calls. A delay of 0.5 puts the first at 0.5 s with dt 0.5; a delay of
  // 0 means the first call waits one interval, until 0.3 s.
  for (const Case& c : {Case{0.5f, {0.5, 0.8, 1.1, 1.4}, {0.5f, 0.3f, 0.3f, 0.3f}},
                        Case{0, {0.3, 0.6, 0.9, 1.2}, {0.3f, 0.3f, 0.3f, 0.3f}}}) {
    // The 0.7 s frame holds one call in its first frame and several in the next, and the 10 s
    // frame holds them all.
    for (float frame : {1.0f / 60, 0.7f, 10.0f}) {
      SCOPED_TRACE(testing::Message() << "delay " << c.delay << " frame " << frame);
      auto node = addNode();
      double start = now();
      std::vector<double> at;
      std::vector<float> dts;
      node->schedule(
          [&](float dt) {
            at.push_back(now() - start);
            dts.push_back(dt);
          },
          "r", 0.3f, 3, c.delay);
      advanceSeconds(12, frame);
      ASSERT_EQ(at.size(), c.at.size());
      for (size_t i = 0; i < at.size(); ++i) {
        EXPECT_NEAR(at[i], c.at[i], 1e-6);
        EXPECT_NEAR(dts[i], c.dts[i], 1e-6);
      }
      node->removeFromParent();
    }
  }
}

TEST_F(SchedulerTest, CallbacksThatScheduleMoreWorkRunItInTheSameLongFrame) {
  auto node = addNode();
  double start = now();
  std::vector<double> at;
  // Captures itself by reference to schedule itself again, so it must stay in scope until the
  // chain has ended.
  std::function<void(float)> step = [&](float) {
    at.push_back(now() - start);
    if (at.size() < 5)
      node->scheduleOnce(step, 0.1f, "chain");  // re-uses its own key
    if (at.size() == 5) {
      node->scheduleOnce([&](float) { at.push_back(now() - start); }, 0, "now");
    }
  };
  node->scheduleOnce(step, 0.1f, "chain");

  advanceFrames(1, 1.0f);

  ASSERT_EQ(at.size(), 6u);
  for (size_t i = 0; i < 5; ++i)
    EXPECT_NEAR(at[i], 0.1 * (i + 1), 1e-6);
  EXPECT_DOUBLE_EQ(at[5], at[4]) << "work for the current moment runs at that moment";
}

class Updating : public Node {
 public:
  void update(float dt) override { dts.push_back(dt); }
  std::vector<float> dts;
};

TEST_F(SchedulerTest, PerFrameWorkRunsOncePerFrameWithItsLengthWhileTheNodeRuns) {
  RefPtr<Updating> node(new Updating());
  // Scheduled before the node is in a scene: update is held back until then, not lost.
  node->scheduleUpdate();
  int everyFrame = 0;
  node->schedule([&](float) { ++everyFrame; }, "each");
  advanceFrames(2, 0.5f);
  EXPECT_TRUE(node->dts.empty()) << "not in a running scene yet";

  scene->addChild(node.get());
  advanceFrames(1, 0.5f);
  advanceFrames(1, 0.1f);
  EXPECT_EQ(node->dts, (std::vector<float>{0.5f, 0.1f}));
  // Four calls for four frames: unlike update, a keyed schedule also ran in the two frames before
  // the node joined the scene.
  EXPECT_EQ(everyFrame, 4);

  node->removeFromParent();
  advanceFrames(3);
  EXPECT_EQ(node->dts.size(), 2u);
  EXPECT_EQ(everyFrame, 4);
}

TEST_F(SchedulerTest, ANodeLeavingWithCleanupTakesItsTimersAndActionsAlong) {
  for (bool cleanup : {true, false}) {
    SCOPED_TRACE(cleanup);
    auto parent = addNode();
    auto child = addNode(parent.get());
    int timer = 0, action = 0;
    child->scheduleOnce([&](float) { ++timer; }, 0.5f, "t");
    child->runAction(
        Sequence::create({DelayTime::create(0.5f), CallFunc::create([&] { ++action; })}));
    // Cleanup asked of the parent must reach the child's timer and action. Without it both still
    // fire, as the local handles keep the nodes alive.
    parent->removeFromParent(cleanup);
    advanceSeconds(1, 0.25f);
    EXPECT_EQ(timer, cleanup ? 0 : 1);
    EXPECT_EQ(action, cleanup ? 0 : 1);
  }
}

TEST_F(SchedulerTest, ADestroyedNodeNeverHearsFromItsTimers) {
  int fired = 0;
  {
    auto node = Node::create();
    node->scheduleOnce([&](float) { ++fired; }, 0.2f, "t");
    node->schedule([&](float) { ++fired; }, "r", 0.1f);
  }
  advanceSeconds(1, 0.5f);
  EXPECT_EQ(fired, 0);
  // Both timers must be gone from the scheduler itself, not merely silent.
  EXPECT_EQ(director()->getScheduler()->timerCount(), 0u);
}

}  // namespace
}  // namespace engine_tests
