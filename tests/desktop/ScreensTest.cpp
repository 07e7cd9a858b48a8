// The real menus in a window, as a player sees them: a message box over the main menu while the
// menu keeps running, and the player-count popup with its back button clear of the menu's
// bonus badge. The pictures are kept in a folder named in the test log, for looking at.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>

#include "game/app/GameGlobals.h"
#include "game/lobby/PlayerSelection.h"
#include "game/menus/MainScreen.h"
#include "platform/desktop/Window.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/Image.h"
#include "platform/engine/services/MessageBox.h"
#include "platform/engine/services/SettingsStore.h"
#include "platform/engine/services/Texture2D.h"
#include "tests/desktop/DesktopFixture.h"
#include "tests/support/TestPaths.h"

namespace {

using engine::Rect;
using engine::Vec2;

// Where the visible part of a sprite's picture (its pixels that are not clear) lies on the
// design space, with the sprite scaled by `scale` about its centre.
Rect visibleBox(engine::Sprite* sprite, float scale = 1) {
  const engine::Image* image = sprite->getTexture()->image();
  const int w = image->width(), h = image->height();
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (image->rgba()[(static_cast<size_t>(y) * w + x) * 4 + 3] > 24) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  // Rows run top down; node space runs bottom up.
  const Vec2 centre(w / 2.0f, h / 2.0f);
  auto at = [&](float x, float y) {
    return sprite->convertToWorldSpace(
        Vec2(centre.x + (x - centre.x) * scale, centre.y + (y - centre.y) * scale));
  };
  const Vec2 a = at(static_cast<float>(x0), static_cast<float>(h - 1 - y1));
  const Vec2 b = at(static_cast<float>(x1 + 1), static_cast<float>(h - y0));
  return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

bool overlap(const Rect& a, const Rect& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

class ScreensInWindowTest : public desktop_test::SdlFixture {
 protected:
  void SetUp() override {
    SdlFixture::SetUp();
    desktop::WindowOptions options;
    std::string error;
    window = desktop::Window::open(options, &error);
    ASSERT_NE(window, nullptr) << error;
    director()->setDesignResolutionSize(768, 1024, engine::ResolutionPolicy::FIXED_WIDTH);
    engine::SettingsStore::shared().setStringForKey("userName", "Asha");
    engine::SettingsStore::shared().flush();
    shots = testing_support::makeTempDir("ludo-desktop-shots");
    std::printf("pictures in %s\n", shots.c_str());
    runScene(MainScreen::createScene().get());
    menu = dynamic_cast<MainScreen*>(director()->getRunningScene()->getChildren().front().get());
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(window->runFrames(90, ""));  // the buttons have slid in
  }
  void TearDown() override {
    window.reset();
    SdlFixture::TearDown();
  }

  std::unique_ptr<desktop::Window> window;
  MainScreen* menu = nullptr;
  std::string shots;
};

TEST_F(ScreensInWindowTest, AMessageBoxOverTheMainMenuLeavesTheMenuRunningButUntouchable) {
  engine::messageBox("Please check your Internet connection", "Error");
  const double before = director()->getTime();
  const std::string shot = shots + "/message_over_menu.bmp";
  ASSERT_TRUE(window->runFrames(60, shot));
  EXPECT_NEAR(director()->getTime() - before, 1.0, 1e-6);
  SDL_Surface* picture = SDL_LoadBMP(shot.c_str());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->w, 540);
  SDL_FreeSurface(picture);

  click(*window, worldCenter(menu->computerButton));
  window->runFrames(30, "");
  EXPECT_EQ(menu->getChildByTag(kPopupTag), nullptr) << "the menu below took no tap";
  window->messages().dismiss();
  click(*window, worldCenter(menu->computerButton));
  window->runFrames(30, "");
  EXPECT_NE(menu->getChildByTag(kPopupTag), nullptr) << "with the box gone it does";
}

TEST_F(ScreensInWindowTest, ThePlayerCountPopupsBackButtonIsClearOfTheBonusBadge) {
  click(*window, worldCenter(menu->computerButton));
  ASSERT_TRUE(window->runFrames(60, shots + "/player_count.bmp"));
  auto* popup = dynamic_cast<PlayerSelection*>(menu->getChildByTag(kPopupTag));
  ASSERT_NE(popup, nullptr);
  const Rect back = visibleBox(popup->backButton);
  // The badge pulses to 1.3 times its size; the sign that replaces it stays still.
  EXPECT_FALSE(overlap(back, visibleBox(menu->wheelEntry, 1.3f)));
  EXPECT_FALSE(overlap(back, visibleBox(menu->comeTomorrowSign)));
}

TEST_F(ScreensInWindowTest, TheMenusPictureFrameAndAvatarStayClearOfTheName) {
  ASSERT_TRUE(window->runFrames(1, shots + "/menu.bmp"));
  const Rect name = menu->nameLabel->getBoundingBox();
  EXPECT_FALSE(overlap(visibleBox(menu->pictureFrame), name));
  ASSERT_NE(menu->picture, nullptr);
  EXPECT_FALSE(overlap(visibleBox(menu->picture), name));
}

}  // namespace
