/*
 * Shows the quit question with its two buttons and acts on the tap. No closes the popup; yes
 * either hands the quitting to the screen below, in an online or private-room match, or goes
 * straight to the main menu.
 */
#include "game/app/ConformPopUp.h"

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/SceneHelpers.h"
#include "platform/engine/base/Log.h"

using engine::Vec2;

namespace {

constexpr Vec2 kPanelPos{384, 493.888f};
constexpr Vec2 kYesPos{384, 478.598f};
constexpr Vec2 kNoPos{384, 349.596f};
constexpr int kButtonZ = 5;

// Read from the global selectedType at the moment of the tap, so it must still hold the running
// game's mode.
bool isOnlineGame() {
  return selectedType == kModeOnline || selectedType == kModePrivateRoom;
}

}  // namespace

engine::RefPtr<engine::Scene> ConformPopUp::createScene() {
  return createSceneWith<ConformPopUp>();
}

engine::RefPtr<ConformPopUp> ConformPopUp::create() {
  return engine::createNode<ConformPopUp>();
}

bool ConformPopUp::init() {
  if (!PopupLayer::init())
    return false;
  createSprite(this, "quite_game_screen.png", design(kPanelPos), engine::kInvalidTag, 0);
  yesButton = createSprite(this, "btn_yes.png", design(kYesPos), engine::kInvalidTag, kButtonZ);
  noButton = createSprite(this, "btn_no.png", design(kNoPos), engine::kInvalidTag, kButtonZ);
  return true;
}

void ConformPopUp::onTap(Vec2 point) {
  if (hits(yesButton, point)) {
    playEffect("pack.mp3");
    ScaleInOutEffectOnce(yesButton);
    // Leaving a match is the online game screen's to do: it closes the match connection first.
    ScreenLayer* below = screen();
    // True means the screen below has taken over the quitting, so no second navigation may follow.
    // With no screen below, or an answer of false, the main menu is the way out.
    if (isOnlineGame() && below && below->quitFromConfirmation())
      return;
    goTo(Destination::MainMenu);
  } else if (hits(noButton, point)) {
    press(noButton);
    close();
  }
}
