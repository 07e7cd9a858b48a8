// Actions: step timing at small and large frames, call-backs run once, removal, stopping,
// loops, blinking, easing, frame animation and progress.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/actions/Action.h"
#include "platform/engine/nodes/ProgressTimer.h"
#include "platform/engine/scene/ActionManager.h"
#include "platform/engine/scene/Sprite.h"
#include "platform/engine/services/FileUtils.h"
#include "tests/engine/EngineTestScene.h"
#include "tests/support/TestImages.h"

namespace engine_tests {
namespace {

using namespace engine;

class ActionTest : public SceneTest {};

struct Step {
  double at;  // seconds after the action started
  float x;    // the node's x at that moment
  bool operator==(const Step&) const = default;
};

TEST_F(ActionTest, SequenceStepsRunOnceAtTheirOwnTimesWhateverTheFrameLength) {
  // The lengths run from a fraction of one step to 7 seconds, which swallows the whole 1.2 second
  // sequence in a single frame.
  for (float dt : {1.0f / 60, 0.1f, 0.25f, 1.0f, 7.0f}) {
    SCOPED_TRACE(dt);
    auto node = addNode();
    double start = now();
    std::vector<Step> steps;
    // Both values are read inside the call-back, so the clock and the node must stand at the
    // step's own moment and not at the end of the frame.
    auto record = [&] { steps.push_back({now() - start, node->getPositionX()}); };
    node->runAction(Sequence::create(
        {MoveBy::create(0.4f, Vec2(40, 0)), CallFunc::create(record), DelayTime::create(0.3f),
         Repeat::create(Sequence::create({DelayTime::create(0.1f), CallFunc::create(record)}), 3),
         MoveTo::create(0.2f, Vec2(0, 0)), CallFunc::create(record)}));

    advanceSeconds(10, dt);

    // The move ends at 0.4 and the delay at 0.7; three rounds of 0.1 then record at 0.8, 0.9 and
    // 1.0, and the move back ends at 1.2. The node rests at 40 until that last move.
    std::vector<double> expectedAt = {0.4, 0.8, 0.9, 1.0, 1.2};
    std::vector<float> expectedX = {40, 40, 40, 40, 0};
    ASSERT_EQ(steps.size(), expectedAt.size());
    for (size_t i = 0; i < steps.size(); ++i) {
      EXPECT_NEAR(steps[i].at, expectedAt[i], 1e-6) << "step " << i;
      EXPECT_FLOAT_EQ(steps[i].x, expectedX[i]) << "step " << i;
    }
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
  }
}

TEST_F(ActionTest, TimersInsideALongFrameSeeMotionWhereItIsThen) {
  auto node = addNode();
  node->runAction(Spawn::create(
      {MoveTo::create(1, Vec2(100, 0)), ScaleTo::create(2, 3), RotateBy::create(1, 90)}));
  std::vector<std::vector<float>> seen;
  std::vector<int> running;
  // The looks are set up before time advances, because all four moments fall inside the single 4
  // second frame below.
  lookAt({0.25, 0.5, 1.5, 3.0}, [&](double) {
    seen.push_back({node->getPositionX(), node->getScale(), node->getRotation()});
    running.push_back(node->getNumberOfRunningActions());
  });

  advanceFrames(1, 4.0f);

  ASSERT_EQ(seen.size(), 4u);
  EXPECT_NEAR(seen[0][0], 25, 1e-3);
  // Scale goes from 1 to 3 in 2 seconds, so after 0.25 seconds it is 1 + 2 * 0.25 / 2 = 1.25, and
  // after 1.5 seconds it is 2.5.
  EXPECT_NEAR(seen[0][1], 1.25, 1e-4);
  EXPECT_NEAR(seen[0][2], 22.5, 1e-3);
  EXPECT_NEAR(seen[1][0], 50, 1e-3);
  EXPECT_FLOAT_EQ(seen[2][0], 100);
  EXPECT_NEAR(seen[2][1], 2.5, 1e-4);
  EXPECT_FLOAT_EQ(seen[2][2], 90);
  EXPECT_FLOAT_EQ(seen[3][1], 3);
  // The spawn counts as one action and lasts as long as its longest part, the 2 second scaling; it
  // still runs at 1.5, when the move and the turn are over, and is gone at 3.0.
  EXPECT_EQ(running, (std::vector<int>{1, 1, 1, 0}));
}

// Counts its living instances through a counter owned by the test, which must outlive every node
// that points to it.
class Counted : public Node {
 public:
  explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
  ~Counted() override { --*alive_; }

 private:
  int* alive_;
};

TEST_F(ActionTest, RemoveSelfTakesTheNodeOutAndCleanupEndsTheRestOfItsSequence) {
  struct Case {
    bool cleanup;
    bool laterStepRuns;
  };
  // With cleanup the removal also stops the node's actions, so the call-back after it must not
  // run; without cleanup the sequence carries on to its end although the node has left the scene.
  for (Case c : {Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.cleanup);
    int alive = 0;
    bool laterStep = false;
    {
      // The test's own reference ends with this block. From then on a node that stays alive is
      // being held by the scene or by its action, which is what the final count checks.
      RefPtr<Node> node(new Counted(&alive));
      scene->addChild(node.get());
      node->addChild(Node::create().get());
      node->runAction(Sequence::create({DelayTime::create(0.2f), RemoveSelf::create(c.cleanup),
                                        CallFunc::create([&] { laterStep = true; })}));
    }
    advanceSeconds(1, 0.5f);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    EXPECT_EQ(laterStep, c.laterStepRuns);
    EXPECT_EQ(alive, 0) << "nothing else holds the removed node";
  }
}

TEST_F(ActionTest, StoppingKeepsTheStateReachedAndDropsTheRemainingSteps) {
  auto node = addNode();
  bool called = false;
  node->runAction(Sequence::create(
      {MoveTo::create(1, Vec2(100, 0)), CallFunc::create([&] { called = true; })}));
  // The stop falls in the middle of a 1 second frame. The node must stay at 50, the place reached
  // at 0.5, and not be carried on by the rest of that frame.
  lookAt({0.5}, [&](double) { node->stopAllActions(); });

  advanceSeconds(3, 1.0f);

  EXPECT_NEAR(node->getPositionX(), 50, 1e-3);
  EXPECT_FALSE(called);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0);

  // A loop whose own call-back stops it ends right there, even in the middle of a long frame.
  int calls = 0;
  // The call-back is kept by an action running on this node, so it takes a plain pointer; a
  // counted reference would let the node and its action keep each other alive.
  Node* raw = node.get();
  node->runAction(RepeatForever::create(
      Sequence::create({DelayTime::create(0.1f), CallFunc::create([&calls, raw] {
                          if (++calls == 3)
                            raw->stopAllActions();
                        })})));
  // This frame has room for about 50 rounds of 0.1 seconds, so a count of 3 shows that the stop
  // takes effect between rounds and not at the end of the frame.
  advanceFrames(1, 5.0f);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0);
}

TEST_F(ActionTest, EndlessLoopsOfMotionAddNoSplitsWhileVisibilityLoopsStepAtEveryToggle) {
  auto spinner = addNode();
  spinner->runAction(RepeatForever::create(RotateBy::create(1, 360)));
  // The boundary is asked of the manager as a whole, so this check has to come before the blinker
  // adds its toggles.
  EXPECT_EQ(director()->getActionManager()->nextBoundary(now()), Action::kNever);

  auto blinker = addNode();
  blinker->runAction(RepeatForever::create(Sequence::create(
      {Show::create(), DelayTime::create(0.2f), Hide::create(), DelayTime::create(0.2f)})));
  std::vector<bool> visible;
  std::vector<float> rotation;
  lookAt({0.1, 0.3, 0.5, 0.7, 2.5}, [&](double) {
    visible.push_back(blinker->isVisible());
    rotation.push_back(spinner->getRotation());
  });

  advanceFrames(1, 3.0f);

  // One round lasts 0.4 seconds: shown for the first 0.2, hidden for the rest. 2.5 is six rounds
  // and 0.1 seconds, so the node is shown.
  EXPECT_EQ(visible, (std::vector<bool>{true, false, true, false, true}));
  // 2.5 turns of 360 degrees make 900: the angle keeps growing and is not wrapped at a full turn.
  EXPECT_NEAR(rotation[4], 900, 1e-2);
  EXPECT_EQ(spinner->getNumberOfRunningActions(), 1);
  EXPECT_GT(director()->getActionManager()->nextBoundary(now()), now());
}

TEST_F(ActionTest, ALoopLookedAtAfterALongWhileIsWhereOneWatchedEveryFrameIs) {
  // One pair is looked at every frame, the other only at the end (and its visibility is set in
  // between, which must not disturb its motion): both must agree to the last bit.
  auto makeSpinner = [&] {
    auto node = addNode();
    node->runAction(RepeatForever::create(RotateBy::create(0.5f, 37.5f)));
    node->runAction(RepeatForever::create(MoveBy::create(0.25f, Vec2(1.5f, -0.5f))));
    // The two factors need not multiply to exactly 1 in float, so rounding can build up with each
    // round. The idle node must gather the same error as the watched one.
    node->runAction(RepeatForever::create(
        Sequence::create({ScaleBy::create(0.2f, 1.01f), ScaleBy::create(0.2f, 1 / 1.01f)})));
    return node;
  };
  auto watched = makeSpinner();
  auto idle = makeSpinner();
  for (int frame = 0; frame < 60 * 120; ++frame) {
    advanceFrames(1, 1.0f / 60);
    (void)watched->getRotation();
    (void)watched->getPosition();
    (void)watched->getScaleX();
    // Every 10 seconds the idle node's visibility is set, true and false by turns; its position,
    // rotation and scale are not read until the end.
    if (frame % 600 == 0)
      idle->setVisible(frame % 1200 == 0);
  }
  // Exact comparison is intended here: a tolerance would hide a catch-up that takes other steps
  // than the frame-by-frame path.
  EXPECT_EQ(idle->getRotation(), watched->getRotation());
  EXPECT_EQ(idle->getPosition(), watched->getPosition());
  EXPECT_EQ(idle->getScaleX(), watched->getScaleX());
  // Four rounds a second for 120 seconds, each moving 1.5, make 720. The tolerance leaves room for
  // rounding over the 480 additions.
  EXPECT_NEAR(watched->getPositionX(), 1.5f * 120 * 4, 0.5f);
}

TEST_F(ActionTest, BlinkHidesThenShowsEachHalfAndRestoresVisibility) {
  auto node = addNode();
  // Two blinks in 1 second take 0.5 each, hidden for the first 0.25 and shown for the second. So
  // 0.1 and 0.6 are hidden, 0.3 and 0.8 shown, and 1.5 lies after the end.
  node->runAction(Blink::create(1, 2));
  std::vector<bool> visible;
  lookAt({0.1, 0.3, 0.6, 0.8, 1.5}, [&](double) { visible.push_back(node->isVisible()); });
  advanceFrames(1, 2.0f);
  EXPECT_EQ(visible, (std::vector<bool>{false, true, false, true, true}));
  EXPECT_EQ(node->getNumberOfRunningActions(), 0);
}

TEST_F(ActionTest, BackOutEasingOvershootsThenSettlesOnTheTarget) {
  auto node = addNode();
  node->setScale(0);
  node->runAction(EaseBackOut::create(ScaleTo::create(0.2f, 1)));
  float highest = 0;
  // Twelve frames of 0.02 reach 0.24, just past the 0.2 second action. The scale is read after
  // every frame because one long frame would step over the overshoot.
  for (int i = 0; i < 12; ++i) {
    advanceFrames(1, 0.02f);
    highest = std::max(highest, node->getScale());
  }
  EXPECT_GT(highest, 1.05f);
  EXPECT_FLOAT_EQ(node->getScale(), 1);
}

TEST_F(ActionTest, AnimateShowsEachPictureInTurnAndCanRestoreTheFirst) {
  for (int i = 1; i <= 3; ++i) {
    // Each picture has its own width, 1 to 3, and the starting one has 9, so the sprite's width
    // later tells which picture it took its size from.
    ASSERT_TRUE(testing_support::writePng(writableDir + "/f" + std::to_string(i) + ".png", i, 1));
  }
  ASSERT_TRUE(testing_support::writePng(writableDir + "/start.png", 9, 9));
  FileUtils::shared().addSearchPath(writableDir, true);

  for (bool restore : {false, true}) {
    SCOPED_TRACE(restore);
    auto sprite = Sprite::create("start.png");
    scene->addChild(sprite.get());
    auto animation = Animation::create({"f1.png", "f2.png", "f3.png"}, 0.1f);
    animation->setRestoreOriginalFrame(restore);
    sprite->runAction(Animate::create(animation.get()));
    std::vector<std::string> shown;
    // Each picture stays for 0.1 seconds, so these moments are the middle of each one's turn, well
    // away from the changes.
    lookAt({0.05, 0.15, 0.25}, [&](double) { shown.push_back(sprite->getFileName()); });
    advanceFrames(1, 1.0f);
    EXPECT_EQ(shown, (std::vector<std::string>{"f1.png", "f2.png", "f3.png"}));
    EXPECT_EQ(sprite->getFileName(), restore ? "start.png" : "f3.png");
    EXPECT_EQ(sprite->getContentSize().width, restore ? 9 : 3) << "size follows the picture";
  }
}

TEST_F(ActionTest, ProgressFromToDrivesARing) {
  auto ring = ProgressTimer::create(Sprite::create().get());
  scene->addChild(ring.get());
  ring->runAction(ProgressFromTo::create(15, 100, 0));
  advanceSeconds(7.5, 0.5f);
  EXPECT_NEAR(ring->getPercentage(), 50, 1e-3);
  // This goes to 17.5 seconds, past the 15 second action, so the ring must stop at 0 and not run
  // on below it.
  advanceSeconds(10, 0.5f);
  EXPECT_FLOAT_EQ(ring->getPercentage(), 0);
}

TEST_F(ActionTest, OneActionRunOnTwoNodesDrivesBoth) {
  auto a = addNode();
  auto b = addNode();
  auto move = MoveBy::create(1, Vec2(10, 0));
  a->runAction(move.get());
  // The same action object is started twice. If its starting point or progress were shared between
  // the runs, starting it on the second node would disturb the first.
  b->runAction(move.get());
  advanceSeconds(2, 0.25f);
  EXPECT_FLOAT_EQ(a->getPositionX(), 10);
  EXPECT_FLOAT_EQ(b->getPositionX(), 10);
}

}  // namespace
}  // namespace engine_tests
