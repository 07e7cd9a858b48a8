/*
 * Shows the end of a game against the computer and books it in the wallet. init decides the
 * outcome from the first name on winnerStack, adds it to the stored totals and only then builds
 * the labels from those totals. Taps lead to the main menu or into a newly built board scene that
 * reuses the global game settings. Each build adds a win or a loss, so the popup must be created
 * once per game.
 */
#include "game/local/GameOverComputer.h"

#include <string>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/SceneHelpers.h"
#include "game/bridges/NativeInterface.h"
#include "game/local/PlayAreaLocal.h"
#include "platform/engine/scene/Director.h"

using engine::Vec2;

namespace {

constexpr Vec2 kPicturePos{384, 493.888f};
constexpr Vec2 kMenuPos{288, 416.748f};
constexpr Vec2 kRetryPos{484.667f, 416.748f};
constexpr Vec2 kWinsPos{285.038f, 515.56f};
constexpr Vec2 kLossesPos{480, 515.56f};
constexpr const char* kFont = "phagspab_4.ttf";
constexpr float kTotalsFontSize = 40;
constexpr float kNewGameFade = 1.0f;

// The human's panel name; every computer seat is called "Computer".
constexpr const char* kHumanName = "Player";

}  // namespace

engine::RefPtr<engine::Scene> GameOverComputer::createScene() {
  return createSceneWith<GameOverComputer>();
}

engine::RefPtr<GameOverComputer> GameOverComputer::create() {
  return engine::createNode<GameOverComputer>();
}

bool GameOverComputer::init() {
  if (!PopupLayer::init())
    return false;

  celebrate();

  // Only finishing first counts as a win: a second place among three computers is a loss.
  const bool won = !winnerStack.empty() && winnerStack.front() == kHumanName;
  // The test relies on PlayAreaLocal::seatName giving seat 0 exactly kHumanName; with another
  // spelling every game would count as lost. An empty winnerStack counts as a loss too.
  if (won) {
    resultPicture = createSprite(this, "game_over_vs_cpu_screen_win.png", design(kPicturePos),
                                 engine::kInvalidTag, 0);
    NativeInterface::AddWinGame(1);
  } else {
    resultPicture = createSprite(this, "game_over_vs_cpu_screen_lose.png", design(kPicturePos),
                                 engine::kInvalidTag, 0);
    NativeInterface::AddLoosGame(1);
  }

  menuButton = createSprite(this, "btn_menu.png", design(kMenuPos), engine::kInvalidTag, 1);
  retryButton = createSprite(this, "btn_retry.png", design(kRetryPos), engine::kInvalidTag, 1);
  // Read after the add above: 4 stored wins and a won game show 5.
  winsLabel = createLabelWithTTF(this, std::to_string(NativeInterface::GetWinGame()), kFont,
                                 design(kWinsPos), kTotalsFontSize, engine::Color3B::WHITE,
                                 engine::kInvalidTag, 1);
  lossesLabel = createLabelWithTTF(this, std::to_string(NativeInterface::GetLoosGame()), kFont,
                                   design(kLossesPos), kTotalsFontSize, engine::Color3B::WHITE,
                                   engine::kInvalidTag, 1);
  return true;
}

void GameOverComputer::onTap(Vec2 point) {
  if (hits(menuButton, point)) {
    press(menuButton);
    goTo(Destination::MainMenu);
  } else if (hits(retryButton, point)) {
    press(retryButton);
    // Same mode, player count and colour; the human always opens the new game.
    WhichPlayerTurn = 0;
    // If the new board cannot be built, this popup simply stays in place.
    if (auto scene = PlayAreaLocal::createScene())
      engine::Director::getInstance()->replaceScene(scene.get(), kNewGameFade);
  }
}
