/*
 * Lets the player pick a table size and passes the pick on through the globals PlayerType and
 * tableLimit, which change together in init() and in choose(). Play puts ColorSelection under this
 * popup's own parent and then removes this popup, so the colour choice replaces it instead of
 * lying on top of it. Back closes the popup and opens nothing.
 */
#include "game/lobby/PlayerSelection.h"

#include "game/app/GameGlobals.h"
#include "game/app/SceneHelpers.h"
#include "game/lobby/ColorSelection.h"
#include "platform/engine/actions/Action.h"

using engine::Vec2;

namespace {

constexpr float kMarkX = 157;
constexpr float kLabelX = 360;
constexpr float kRowY[PlayerSelection::kChoices] = {505, 398, 290};
constexpr const char* kRowText[PlayerSelection::kChoices] = {"2 PLAYERS", "3 PLAYERS", "4 PLAYERS"};
constexpr float kPlayY = 148;
constexpr float kLabelSize = 35;

}  // namespace

engine::RefPtr<engine::Scene> PlayerSelection::createScene() {
  return createSceneWith<PlayerSelection>();
}

engine::RefPtr<PlayerSelection> PlayerSelection::create() {
  return engine::createNode<PlayerSelection>();
}

bool PlayerSelection::init() {
  if (!PopupLayer::init())
    return false;
  panel = createSprite(this, "btn_vs_comp_screen.png", Vec2(winSize.width / 2, winSize.height / 2),
                       engine::kInvalidTag, 0);
  const float panelWidth = panel->getContentSize().width;
  playButton =
      createSprite(panel, "btn_play.png", Vec2(panelWidth / 2, kPlayY), engine::kInvalidTag, 1);
  for (int i = 0; i < kChoices; ++i) {
    checkMarks[i] =
        createSprite(panel, "btn_select_1.png", Vec2(kMarkX, kRowY[i]), engine::kInvalidTag, 1);
    // Row 0 starts out marked, to agree with the two-player defaults set at the end of init().
    checkMarks[i]->setVisible(i == 0);
    countLabels[i] =
        createLabelWithTTF(panel, kRowText[i], "phagspab_4.ttf", Vec2(kLabelX, kRowY[i]),
                           kLabelSize, engine::Color3B::WHITE, engine::kInvalidTag, 1);
    countLabels[i]->setAnchorPoint(Vec2(0.5f, 0.5f));
  }
  backButton =
      createSprite(this, "btn_back.png", Vec2(70, winSize.height - 70), engine::kInvalidTag, 1);
  // It answers once it has grown to its full size.
  growIn(backButton, 0.1f, 0.3f, false);
  // Defaults for a player who presses Play without touching a row. They also overwrite a pick left
  // in the globals by an earlier opening.
  PlayerType = kTwoPlayers;
  tableLimit = 2;
  return true;
}

// `choice` is a row index from 0 to 2. Row 2 gives a tableLimit of 4 and a PlayerType of
// kTwoPlayers + 2, so the player-type constants must stay consecutive.
void PlayerSelection::choose(int choice) {
  TapSound();
  ScaleInOutEffectOnce(checkMarks[choice]);
  for (int i = 0; i < kChoices; ++i)
    checkMarks[i]->setVisible(i == choice);
  tableLimit = choice + 2;
  PlayerType = kTwoPlayers + choice;
}

void PlayerSelection::onTap(Vec2 point) {
  for (int i = 0; i < kChoices; ++i) {
    if (buttonHit(checkMarks[i], this, point)) {
      choose(i);
      return;
    }
  }
  if (hits(backButton, point)) {
    TapSound();
    close();
    return;
  }
  // Play does not answer while an action is still running on it.
  if (buttonHit(playButton, this, point) && playButton->getNumberOfRunningActions() == 0) {
    press(playButton);
    // The new popup goes to the parent, because a child of this node would disappear along with
    // it.
    if (engine::Node* below = getParent()) {
      auto colours = ColorSelection::create();
      below->addChild(colours.get(), kPopupZOrder, kPopupTag);
    }
    runAction(engine::RemoveSelf::create());
  }
}
