/*
 * Shows the finishing order of a pass-and-play game and offers sharing, the menu, a sound switch
 * and a new game. init derives the player count from PlayerType, and that count picks both the
 * picture and the layout of the names, which come from the global winnerStack in finishing order.
 * The list must therefore be complete before this popup is created. onTap sends each tap to the
 * first button it hits.
 */
#include "game/local/GameOverLocal.h"

#include <algorithm>
#include <string>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/SceneHelpers.h"
#include "game/bridges/NativeInterface.h"
#include "game/local/PlayAreaLocal.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/Audio.h"

using engine::Vec2;

namespace {

constexpr Vec2 kPicturePos{384.058f, 493.523f};
constexpr float kButtonRowY = 337.953f;
constexpr float kShareX = 221.083f;
constexpr float kMenuX = 329.694f;
constexpr float kSoundX = 438.306f;
constexpr float kRetryX = 546.917f;
constexpr const char* kFont = "phagspab_4.ttf";
constexpr float kNameFontSize = 40;
constexpr float kNewGameFade = 1.0f;
constexpr const char* kSoundOn = "btn_sound_on.png";
constexpr const char* kSoundOff = "btn_sound_off.png";

// Where the finishing order is written, by number of players (2, 3, 4), first place first.
constexpr Vec2 kNamePlaces[3][4] = {
    {{384, 559.103f}, {384, 424.77f}},
    {{293.333f, 559.103f}, {529, 559.103f}, {384, 424.77f}},
    {{293.333f, 559.103f}, {529, 559.103f}, {293.333f, 424.77f}, {506.846f, 424.77f}},
};

// Turns PlayerType into a number of players: 4, 5 and 6 give 2, 3 and 4. The clamp matters because
// the result minus 2 indexes the pictures and kNamePlaces, which have three entries each.
int playersOf(int playerType) {
  return std::clamp(playerType - 2, 2, 4);
}

}  // namespace

engine::RefPtr<engine::Scene> GameOverLocal::createScene() {
  return createSceneWith<GameOverLocal>();
}

engine::RefPtr<GameOverLocal> GameOverLocal::create() {
  return engine::createNode<GameOverLocal>();
}

bool GameOverLocal::init() {
  if (!PopupLayer::init())
    return false;

  celebrate();

  const int players = playersOf(PlayerType);
  const char* pictures[3] = {"game_over_user_2.png", "game_over_user_3.png",
                             "game_over_user_4.png"};
  resultPicture =
      createSprite(this, pictures[players - 2], design(kPicturePos), engine::kInvalidTag, 0);

  shareButton = createSprite(this, "btn_share.png", design(Vec2(kShareX, kButtonRowY)),
                             engine::kInvalidTag, 1);
  menuButton =
      createSprite(this, "btn_menu.png", design(Vec2(kMenuX, kButtonRowY)), engine::kInvalidTag, 1);
  // The switch opens showing "on" whatever the setting holds; the first tap decides.
  soundButton =
      createSprite(this, kSoundOn, design(Vec2(kSoundX, kButtonRowY)), engine::kInvalidTag, 1);
  retryButton = createSprite(this, "btn_retry.png", design(Vec2(kRetryX, kButtonRowY)),
                             engine::kInvalidTag, 1);

  for (int i = 0; i < 4; ++i) {
    const bool placed = i < players;
    // winnerStack can be shorter than the player count, since a removed player is not added to it.
    // A place without a name gets an empty string instead of a read past the end.
    const std::string name = i < static_cast<int>(winnerStack.size()) ? winnerStack[i] : "";
    // The place table is read just for labels that have a place; with two players, labels 2 and 3
    // go off the board.
    nameLabels[i] = createLabelWithTTF(
        this, name, kFont, placed ? design(kNamePlaces[players - 2][i]) : PlayAreaLocal::kOffBoard,
        kNameFontSize, engine::Color3B::WHITE, engine::kInvalidTag, 1);
  }
  return true;
}

void GameOverLocal::onTap(Vec2 point) {
  if (hits(shareButton, point)) {
    press(shareButton);
    NativeInterface::ShareImageLudo("");
  } else if (hits(menuButton, point)) {
    press(menuButton);
    goTo(Destination::MainMenu);
  } else if (hits(soundButton, point)) {
    press(soundButton);
    toggleSound();
  } else if (hits(retryButton, point)) {
    press(retryButton);
    // The same players again, everyone back in; the seat that moved last opens the new game.
    std::fill(std::begin(RamovePlayer), std::end(RamovePlayer), false);
    // Building the board clears winnerStack, so the names shown here were copied into labels
    // beforehand.
    if (auto scene = PlayAreaLocal::createScene())
      engine::Director::getInstance()->replaceScene(scene.get(), kNewGameFade);
  }
}

// Flips the global isMusic flag first, then brings the button picture and the effects volume in
// line with the new value.
void GameOverLocal::toggleSound() {
  isMusic = !isMusic;
  soundButton->setTexture(isMusic ? kSoundOn : kSoundOff);
  engine::Audio::shared().setEffectsVolume(isMusic ? 1.0f : 0.0f);
}
