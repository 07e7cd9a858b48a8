// A whole computer-only game drawn in a window, then a round trip through the main menu: the
// renderer's caches stay bounded, and the test build's leak checker, which looks at what is
// left when the test's process ends, finds nothing.
#include <gtest/gtest.h>

#include <SDL.h>

#include "apps/desktop/LocalGame.h"
#include "game/app/ScreenLayer.h"
#include "game/lobby/PlayerSelection.h"
#include "game/local/PlayAreaLocal.h"
#include "game/menus/MainScreen.h"
#include "platform/desktop/Window.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/Random.h"
#include "platform/engine/services/SettingsStore.h"
#include "tests/desktop/DesktopFixture.h"
#include "tools/sim/LocalSimulation.h"

namespace {

class LongPlayTest : public desktop_test::SdlFixture {
 protected:
  void TearDown() override {
    desktop_app::setAutoplay(false);
    window.reset();
    SdlFixture::TearDown();
  }

  std::unique_ptr<desktop::Window> window;
};

TEST_F(LongPlayTest, AFullComputerGameAndAMenuRoundTripLeaveNothingBehind) {
  desktop::WindowOptions options;
  std::string error;
  window = desktop::Window::open(options, &error);
  ASSERT_NE(window, nullptr) << error;
  director()->setDesignResolutionSize(768, 1024, engine::ResolutionPolicy::FIXED_WIDTH);
  engine::Random::shared().seed(7);

  desktop_app::chooseGame({});
  desktop_app::setAutoplay(true);
  auto scene = desktop_app::createLocalGameScene();
  auto* game = dynamic_cast<PlayAreaLocal*>(scene->getChildren().front().get());
  ASSERT_NE(game, nullptr);
  runScene(scene.get());
  game->ComputerDice();
  // Whole seconds of game time a frame, each one drawn: the game's every screen state passes
  // through the renderer without the hour of real frames.
  size_t mostPictures = 0, mostTexts = 0;
  for (int frame = 0; frame < 4 * 3600 && !game->isGameOver(); ++frame) {
    director()->tick(1.0f);
    ASSERT_TRUE(window->drawFrame());
    mostPictures = std::max(mostPictures, window->renderer().cachedPictureCount());
    mostTexts = std::max(mostTexts, window->renderer().cachedTextCount());
  }
  ASSERT_TRUE(game->isGameOver());
  EXPECT_LT(mostPictures, 200u);
  EXPECT_LT(mostTexts, 200u);

  desktop_app::setAutoplay(false);
  engine::SettingsStore::shared().setStringForKey("userName", "Asha");
  runScene(MainScreen::createScene().get());
  auto* menu =
      dynamic_cast<MainScreen*>(director()->getRunningScene()->getChildren().front().get());
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(window->runFrames(90, ""));
  click(*window, worldCenter(menu->computerButton));
  window->runFrames(40, "");
  auto* popup = dynamic_cast<PlayerSelection*>(menu->getChildByTag(kPopupTag));
  ASSERT_NE(popup, nullptr);
  click(*window, worldCenter(popup->backButton));
  window->runFrames(40, "");
  EXPECT_EQ(menu->getChildByTag(kPopupTag), nullptr) << "back on the menu";
}

}  // namespace
