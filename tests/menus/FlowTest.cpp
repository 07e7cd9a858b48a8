// The way a new player goes through the screens, tapped as a player would: the sign-in screen,
// the main menu, the player-count and colour popups, and into a game against the computer.
#include <gtest/gtest.h>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/bridges/NativeInterface.h"
#include "game/local/PlayAreaLocal.h"
#include "game/menus/StartScreen.h"
#include "game/shell/GameDestinations.h"
#include "game/shell/HostCallbacks.h"
#include "platform/engine/scene/Director.h"
#include "tests/bridges/HttpFixture.h"

namespace menus_test {
namespace {

class FlowTest : public HttpFixture {
 protected:
  void SetUp() override {
    HttpFixture::SetUp();
    registerHostCallbacks();
    setProbeUrl(probe.url("/"));
    GameServer::setUrl(refusedUrl());
    registerGameDestinations();
  }
  void TearDown() override {
    clearDestinationScenes();
    HttpFixture::TearDown();
  }

  engine::Node* runningScreen() const {
    engine::Scene* scene = director()->getRunningScene();
    return scene && !scene->getChildren().empty() ? scene->getChildren().front().get() : nullptr;
  }
  // Taps a picture of the running scene and lets a second pass for what it started.
  void tapPicture(const std::string& file) {
    engine::Sprite* sprite = findByPicture(file);
    ASSERT_NE(sprite, nullptr) << file;
    tapNode(sprite);
    advanceSeconds(1.5);
  }

  testing_support::LoopbackHttpServer probe{[](const Wire&) { return Reply{200, "ok"}; }};
};

TEST_F(FlowTest, AGuestGoesFromSignInThroughTheMenuIntoAGameAgainstTheComputer) {
  runScene(StartScreen::createScene().get());
  advanceSeconds(1);

  tapPicture("btn_play_as_guest.png");
  ASSERT_TRUE(testing_support::drainHttpAnswers());
  advanceSeconds(2);
  EXPECT_EQ(NativeInterface::GetCoins(), 500) << "a device-only guest";
  ASSERT_NE(findByPicture("btn_vs_comp.png"), nullptr) << "the main menu";

  tapPicture("btn_vs_comp.png");
  EXPECT_EQ(selectedType, 1);
  EXPECT_EQ(GameType, 7);
  tapPicture("btn_play.png");  // two players, as the popup starts
  ASSERT_NE(findByPicture("select_colors_screen.png"), nullptr) << "the colour choice";
  tapPicture("btn_play.png");
  advanceFrames(2);

  auto* game = dynamic_cast<PlayAreaLocal*>(runningScreen());
  ASSERT_NE(game, nullptr) << "the local game screen runs";
  EXPECT_EQ(PlayerType, 4);
  EXPECT_TRUE(director()->getEventDispatcher()->isEnabled()) << "input is on again";
}

}  // namespace
}  // namespace menus_test
