// Time inside a frame: a long frame is split at every due time, so the same seeded run gives the
// same story at any frame length, and work due at one moment runs in a fixed order.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/engine/actions/Action.h"
#include "platform/engine/services/Random.h"
#include "tests/engine/EngineTestScene.h"

namespace engine_tests {
namespace {

using namespace engine;

class FrameSplitTest : public SceneTest {
 protected:
  // A small seeded "game": a repeating turn timer draws a number, moves a token by it square by
  // square with chained sequences, a one-shot per step under its own key, a blinking marker
  // whose visibility the call-backs read, effects that remove themselves, and follow-up work
  // scheduled from call-backs. Returns what happened, when, and what was seen.
  std::vector<std::string> playScript(float frame) {
    director()->reset();
    scene = Scene::create();
    director()->runWithScene(scene.get());
    Random::shared().seed(7);
    std::vector<std::string> story;
    double start = now();
    auto note = [&story, start, this](const std::string& what, Node* seen) {
      char line[160];
      std::snprintf(line, sizeof line, "%.6f %s x=%.3f y=%.3f s=%.3f v=%d", now() - start,
                    what.c_str(), seen->getPositionX(), seen->getPositionY(), seen->getScale(),
                    seen->isVisible() ? 1 : 0);
      story.push_back(line);
    };

    auto token = addNode();
    auto marker = addNode();
    marker->runAction(RepeatForever::create(Sequence::create(
        {Show::create(), DelayTime::create(0.2f), Hide::create(), DelayTime::create(0.2f)})));
    int stepKey = 0;

    std::function<void(int)> step = [&, this](int left) {
      if (left == 0) {
        note("arrive", token.get());
        scene->scheduleOnce([&](float) { note("follow-up", marker.get()); },
                            0.05f * static_cast<float>(Random::shared().uniformInt(0, 4)),
                            "follow-up");
        return;
      }
      char key[32];
      std::snprintf(key, sizeof key, "stepSound%d", ++stepKey);
      scene->scheduleOnce([&](float) { note("sound", token.get()); }, 0.3f, key);
      token->runAction(Spawn::create(
          {MoveBy::create(0.3f, Vec2(10, 0)),
           Sequence::create({ScaleTo::create(0.15f, 1.2f), ScaleTo::create(0.15f, 1.0f)})}));
      scene->runAction(Sequence::create({DelayTime::create(0.31f), CallFunc::create([&, left] {
                                           note("step", token.get());
                                           step(left - 1);
                                         })}));
    };

    scene->schedule(
        [&](float) {
          int roll = Random::shared().uniformInt(1, 6);
          note("roll " + std::to_string(roll), marker.get());
          auto effect = addNode();
          effect->runAction(
              Sequence::create({DelayTime::create(0.05f * roll), RemoveSelf::create()}));
          if (roll < 6)
            step(roll);
        },
        "turn", 2.5f, Scheduler::kRepeatForever, 0.1f);

    advanceSeconds(40, frame);
    note("end children=" + std::to_string(scene->getChildrenCount()), token.get());
    return story;
  }
};

TEST_F(FrameSplitTest, TheSameSeededRunTellsTheSameStoryAtAnyFrameLength) {
  std::vector<std::string> reference = playScript(1.0f / 60);
  ASSERT_GT(reference.size(), 100u);
  for (float frame : {0.1f, 0.25f, 1.0f, 3.0f}) {
    SCOPED_TRACE(frame);
    std::vector<std::string> story = playScript(frame);
    ASSERT_EQ(story.size(), reference.size());
    for (size_t i = 0; i < story.size(); ++i)
      ASSERT_EQ(story[i], reference[i]) << "line " << i;
  }
}

TEST_F(FrameSplitTest, AtOneMomentTimersRunFirstThenActionStepsInStartOrderThenNewWork) {
  auto node = addNode();
  std::vector<std::string> order;
  double start = now();
  std::vector<double> at;
  auto mark = [&](const std::string& what) {
    order.push_back(what);
    at.push_back(now() - start);
  };
  node->runAction(
      Sequence::create({DelayTime::create(0.5f), CallFunc::create([&] {
                          mark("action 1");
                          node->scheduleOnce([&](float) { mark("new timer"); }, 0, "new");
                          node->runAction(CallFunc::create([&] { mark("new action"); }));
                        })}));
  node->scheduleOnce([&](float) { mark("timer 1"); }, 0.5f, "t1");
  node->runAction(
      Sequence::create({DelayTime::create(0.5f), CallFunc::create([&] { mark("action 2"); })}));
  node->scheduleOnce([&](float) { mark("timer 2"); }, 0.5f, "t2");

  advanceFrames(1, 2.0f);

  EXPECT_EQ(order, (std::vector<std::string>{"timer 1", "timer 2", "action 1", "action 2",
                                             "new action", "new timer"}));
  for (double t : at)
    EXPECT_NEAR(t, 0.5, 1e-6);
}

}  // namespace
}  // namespace engine_tests
