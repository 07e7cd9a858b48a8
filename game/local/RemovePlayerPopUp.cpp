#include "game/local/RemovePlayerPopUp.h"

#include <algorithm>
#include <cstdio>

#include "game/app/GameGlobals.h"
#include "game/app/SceneHelpers.h"
#include "game/local/PlayAreaLocal.h"

using engine::Vec2;

namespace {

constexpr Vec2 kPanelPos{384.058f, 493.523f};
constexpr Vec2 kYesPos{384.066f, 471.602f};
constexpr Vec2 kNoPos{384.066f, 342.6f};
constexpr Vec2 kPlayerPos{382.742f, 557.318f};
constexpr int kButtonZ = 5;
// The back button's tag once only two players are left: it then offers to quit instead.
constexpr int kLastTwoTag = 10;

}  // namespace

engine::RefPtr<engine::Scene> RemovePlayerPopUp::createScene() {
  return createSceneWith<RemovePlayerPopUp>();
}

engine::RefPtr<RemovePlayerPopUp> RemovePlayerPopUp::create() {
  return engine::createNode<RemovePlayerPopUp>();
}

bool RemovePlayerPopUp::init() {
  if (!PopupLayer::init())
    return false;
  createSprite(this, "remove_screen.png", design(kPanelPos), engine::kInvalidTag, 0);
  yesButton = createSprite(this, "btn_yes.png", design(kYesPos), engine::kInvalidTag, kButtonZ);
  noButton = createSprite(this, "btn_no.png", design(kNoPos), engine::kInvalidTag, kButtonZ);
  const int seat = std::clamp(SelectedPlayer, 0, 3);
  char picture[32];
  // The clamp keeps the number to one digit, so the name is at most 12 characters and fits the
  // buffer with its terminator.
  std::snprintf(picture, sizeof picture, "player_%d.png", std::clamp(colorForRemove[seat], 0, 3));
  playerPicture = createSprite(this, picture, design(kPlayerPos), engine::kInvalidTag, kButtonZ);
  return true;
}

// Gives null when the parent is no PlayAreaLocal or there is none, so callers test the result.
PlayAreaLocal* RemovePlayerPopUp::game() const {
  return dynamic_cast<PlayAreaLocal*>(getParent());
}

void RemovePlayerPopUp::onTap(Vec2 point) {
  if (hits(yesButton, point)) {
    press(yesButton);
    confirm();
  } else if (hits(noButton, point)) {
    press(noButton);
    if (PlayAreaLocal* g = game())
      g->closeTopBar();
    close();
  }
}

void RemovePlayerPopUp::confirm() {
  const int seat = std::clamp(SelectedPlayer, 0, 3);
  RamovePlayer[seat] = true;
  if (PlayAreaLocal* g = game()) {
    // Every seat that bears the name leaves, and each is out of the race like one who has
    // finished; a seat that had finished already is counted once, as it was.
    const std::string name = nameForRemove[seat];
    int leaving = 0;
    for (int s = 0; s < 4; ++s) {
      if (nameForRemove[s] != name || !g->isSeatInPlay(s))
        continue;
      RamovePlayer[s] = true;
      leaving += g->homeCount[s] != 4;
    }
    g->removePlayer(name);
    g->closeTopBar();
    g->finishedCount += leaving;
    if (g->seatsStillPlaying() <= 2)
      g->backButton->setTag(kLastTwoTag);
    close();
    g->endIfOneSeatLeft();
    return;
  }
  close();
}
