// Leading from one screen to another that lives elsewhere in the game.
#include <gtest/gtest.h>

#include "game/app/Navigation.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "tests/support/EngineFixture.h"

namespace {

class NavigationTest : public testing_support::EngineFixture {
 protected:
  // Registered factories outlive the test, and the one for MainMenu below captures a local
  // variable by reference. Passing null drops both, so that no later test can call into a dead
  // stack frame or find a destination already registered.
  void TearDown() override {
    setDestinationScene(Destination::MainMenu, nullptr);
    setDestinationScene(Destination::SignIn, nullptr);
    EngineFixture::TearDown();
  }
};

TEST_F(NavigationTest, GoesToTheRegisteredSceneAndStaysPutWithoutOne) {
  auto start = engine::Scene::create();
  runScene(start.get());
  engine::Director* director = engine::Director::getInstance();

  EXPECT_FALSE(goTo(Destination::MainMenu));
  // Running a frame gives any queued scene change the chance to happen, so the next check shows
  // that none was queued.
  advanceFrames(1);
  EXPECT_EQ(director->getRunningScene(), start.get());

  engine::RefPtr<engine::Scene> menu = engine::Scene::create();
  setDestinationScene(Destination::MainMenu, [&] { return menu; });
  EXPECT_TRUE(hasDestinationScene(Destination::MainMenu));
  EXPECT_FALSE(hasDestinationScene(Destination::SignIn));
  EXPECT_TRUE(goTo(Destination::MainMenu, 1.0f));
  // Steps just past the 1 s handed to goTo, when the menu has fully replaced the old scene.
  advanceSeconds(1.1);
  EXPECT_EQ(director->getRunningScene(), menu.get());

  setDestinationScene(Destination::SignIn, [] { return engine::RefPtr<engine::Scene>(); });
  EXPECT_FALSE(goTo(Destination::SignIn)) << "a factory that builds nothing changes nothing";
  advanceFrames(1);
  EXPECT_EQ(director->getRunningScene(), menu.get());
}

}  // namespace
