// The director: resolution policies, scene replacement plain and with a fade, the frame loop
// switch and the main-thread task queue.
#include <gtest/gtest.h>

#include <thread>

#include "platform/engine/actions/Action.h"
#include "platform/engine/services/TaskQueue.h"
#include "tests/engine/EngineTestScene.h"

namespace engine_tests {
namespace {

using namespace engine;

// Drives the director and reads back its state: view and design coordinates, the running scene, a
// fade in progress, the clock and the posted tasks. The fixture has already started an empty
// scene, which serves as the old scene in the replacement tests. Asking for a new scene only
// requests the swap; it takes effect inside a frame, so the tests advance time before they expect
// it. Timers and tasks likewise move only while the loop is running.
class DirectorTest : public SceneTest {};

TEST_F(DirectorTest, ResolutionPoliciesGiveTheVisibleSizeAndMapViewPoints) {
  struct Case {
    Size frame;
    ResolutionPolicy policy;
    Size visible;
    float scaleX, scaleY;
    // View points count y downwards from the top of the screen, while gl points count it upwards
    // from the bottom of the visible area.
    Vec2 view, gl;
  };
  const Case cases[] = {
      {{1080, 2340},
       ResolutionPolicy::FIXED_WIDTH,
       {768, 1664},
       1.40625f,
       1.40625f,
       {0, 0},
       {0, 1664}},
      {{1080, 2340},
       ResolutionPolicy::FIXED_WIDTH,
       {768, 1664},
       1.40625f,
       1.40625f,
       {1080, 2340},
       {768, 0}},
      {{1080, 2340},
       ResolutionPolicy::EXACT_FIT,
       {768, 1024},
       1.40625f,
       2.28515625f,
       {540, 1170},
       {384, 512}},
      {{768, 1024}, ResolutionPolicy::FIXED_WIDTH, {768, 1024}, 1, 1, {100, 24}, {100, 1000}},
  };
  // FIXED_WIDTH scales both axes by 1080 / 768 = 1.40625, which makes the visible height 2340 /
  // 1.40625 = 1664. EXACT_FIT keeps 768 by 1024 and stretches y by 2340 / 1024 instead, so the
  // screen's middle maps to (384, 512).
  for (const Case& c : cases) {
    bootDirector(c.frame.width, c.frame.height, 768, 1024, c.policy);
    EXPECT_EQ(director()->getVisibleSize(), c.visible);
    EXPECT_EQ(director()->getWinSize(), c.visible);
    EXPECT_FLOAT_EQ(director()->getScaleX(), c.scaleX);
    EXPECT_FLOAT_EQ(director()->getScaleY(), c.scaleY);
    Vec2 gl = director()->convertToGL(c.view);
    EXPECT_NEAR(gl.x, c.gl.x, 1e-3);
    EXPECT_NEAR(gl.y, c.gl.y, 1e-3);
    // Converting back must give the starting view point, which ties the two conversions to the
    // same scale and the same flip of y.
    Vec2 back = director()->convertToUI(gl);
    EXPECT_NEAR(back.x, c.view.x, 1e-3);
    EXPECT_NEAR(back.y, c.view.y, 1e-3);
  }
}

TEST_F(DirectorTest, ATouchArrivesAtTheDesignPointItWasMadeAt) {
  bootDirector(1080, 2340);
  auto node = addNode();
  Vec2 seen;
  auto listener = EventListenerTouchOneByOne::create();
  listener->onTouchBegan = [&](Touch* touch, Event*) {
    seen = touch->getLocation();
    // Declining the touch is enough here, since only its starting point is checked.
    return false;
  };
  node->addTouchListener(listener.get());
  tap(Vec2(100, 1500));
  EXPECT_NEAR(seen.x, 100, 1e-3);
  EXPECT_NEAR(seen.y, 1500, 1e-3);
}

TEST_F(DirectorTest, ReplacingFromACallbackSwapsRightThereAndEndsTheOldScenesWork) {
  auto next = Scene::create();
  auto oldNode = addNode();
  bool oldLater = false, oldAction = false;
  // The swap falls at 0.3 inside a 2 second frame. The old scene's timer at 0.35 and action at 0.4
  // would still be due in that same frame, so they show whether its work really ends there.
  scene->scheduleOnce([&](float) { director()->replaceScene(next.get()); }, 0.3f, "go");
  scene->scheduleOnce([&](float) { oldLater = true; }, 0.35f, "later");
  oldNode->runAction(
      Sequence::create({DelayTime::create(0.4f), CallFunc::create([&] { oldAction = true; })}));
  int newTimer = 0;
  next->scheduleOnce([&](float) { ++newTimer; }, 0.5f, "new");

  advanceFrames(1, 2.0f);

  EXPECT_EQ(director()->getRunningScene(), next.get());
  EXPECT_TRUE(next->isRunning());
  EXPECT_FALSE(scene->isRunning());
  EXPECT_FALSE(oldNode->isRunning());
  EXPECT_FALSE(oldLater);
  EXPECT_FALSE(oldAction);
  // The new scene's timer fires within the rest of the same frame, so the new scene does not have
  // to wait for the next one.
  EXPECT_EQ(newTimer, 1);

  // Between frames the swap waits for the next frame.
  auto third = Scene::create();
  director()->replaceScene(third.get());
  EXPECT_EQ(director()->getRunningScene(), next.get());
  advanceFrames(1);
  EXPECT_EQ(director()->getRunningScene(), third.get());
}

TEST_F(DirectorTest, AFadeKeepsInputOffForItsDurationOnly) {
  auto next = Scene::create();
  int touches = 0;
  auto listener = EventListenerTouchOneByOne::create();
  listener->onTouchBegan = [&](Touch*, Event*) {
    ++touches;
    return true;
  };
  next->addTouchListener(listener.get());

  director()->replaceScene(next.get(), 1.0f);
  advanceFrames(1, 0.25f);
  EXPECT_EQ(director()->getRunningScene(), next.get());
  EXPECT_TRUE(director()->isInTransition());
  // The cover rises during the first half of the fade: 0.5 after a quarter second and full after
  // half a second. The new scene already runs while the old one is still kept as outgoing.
  EXPECT_NEAR(director()->getTransitionCover(), 0.5f, 1e-3);
  EXPECT_EQ(director()->getOutgoingScene(), scene.get());
  tap(Vec2(10, 10));
  advanceFrames(1, 0.25f);
  EXPECT_NEAR(director()->getTransitionCover(), 1.0f, 1e-3);
  tap(Vec2(10, 10));
  // Neither tap arrived, although the scene that listens is already the running one.
  EXPECT_EQ(touches, 0);

  advanceFrames(1, 0.5f);
  EXPECT_FALSE(director()->isInTransition());
  EXPECT_EQ(director()->getTransitionCover(), 0);
  EXPECT_EQ(director()->getOutgoingScene(), nullptr);
  EXPECT_TRUE(director()->getEventDispatcher()->isEnabled()) << "the game's own switch untouched";
  // The same tap now gets through, which shows that the fade, not a faulty listener, kept the
  // earlier ones away.
  tap(Vec2(10, 10));
  EXPECT_EQ(touches, 1);
}

TEST_F(DirectorTest, WhileTheLoopIsStoppedTicksDoNothing) {
  bool timer = false, task = false;
  scene->scheduleOnce([&](float) { timer = true; }, 0.1f, "t");
  TaskQueue::shared().post([&] { task = true; });
  double before = now();
  director()->stopAnimation();
  advanceFrames(10, 1.0f);
  // The clock itself stands still, so the ten skipped seconds are not made up after the restart.
  EXPECT_EQ(now(), before);
  EXPECT_FALSE(timer);
  EXPECT_FALSE(task);
  director()->startAnimation();
  advanceFrames(1, 1.0f);
  EXPECT_TRUE(timer);
  // The task posted before the stop was kept in the queue, not dropped.
  EXPECT_TRUE(task);
}

TEST_F(DirectorTest, TasksFromOtherThreadsRunFirstInTheNextFrameInTheirOrder) {
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::vector<int>> seen(kThreads);  // written on the engine thread only
  // Stays at -1 if the timer never fires, which tells that case apart from a timer that fired
  // before any task.
  int ranWhenTimerFired = -1;
  scene->scheduleOnce(
      [&](float) {
        ranWhenTimerFired = 0;
        for (auto& s : seen)
          ranWhenTimerFired += static_cast<int>(s.size());
      },
      0.001f, "early");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < kEach; ++i)
        TaskQueue::shared().post([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  // Joining first makes sure all 800 tasks are queued before the frame starts, so the count below
  // is exact.
  for (auto& thread : threads)
    thread.join();
  for (auto& s : seen)
    EXPECT_TRUE(s.empty()) << "nothing runs before the next frame";

  advanceFrames(1, 1.0f);

  EXPECT_EQ(ranWhenTimerFired, kThreads * kEach) << "tasks run before the frame's timers";
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
    // Order is checked within one thread's tasks only; how the threads interleave is left open.
    for (int i = 0; i < kEach; ++i)
      ASSERT_EQ(seen[t][i], i);
  }
}

}  // namespace
}  // namespace engine_tests
