/*
 * Lists one row per starting seat and turns a tap on a row's close button into a request to
 * confirm that seat's removal. A row's opacity is its state as well as its look: init and onEnter
 * dim the seats that are out, and onTap accepts only a fully opaque close button. The chosen seat
 * reaches the confirmation popup through the global SelectedPlayer.
 */
#include "game/local/RemovePlayerScreen.h"

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/SceneHelpers.h"
#include "game/local/PlayAreaLocal.h"
#include "game/local/RemovePlayerPopUp.h"
#include "platform/engine/actions/Action.h"

using engine::Vec2;

namespace {

constexpr Vec2 kPanelPos{384.058f, 474.945f};
constexpr float kCloseX = 240.397f;
constexpr float kNameBoxX = 448.106f;
// Row heights for three and for four players, seat 0 first.
constexpr float kRowY[2][4] = {
    {609.269f, 503.243f, 397.217f},
    {635.269f, 551.252f, 467.234f, 383.217f},
};
constexpr Vec2 kBackPos{501.158f, 265.83f};
constexpr Vec2 kMenuPos{265.977f, 265.83f};
constexpr const char* kFont = "phagspab_4.ttf";
constexpr float kNameFontSize = 30;
constexpr int kButtonZ = 5;
constexpr int kNameZ = 10;
constexpr uint8_t kRemovedOpacity = 150;
constexpr uint8_t kPlayingOpacity = 255;

}  // namespace

engine::RefPtr<engine::Scene> RemovePlayerScreen::createScene() {
  return createSceneWith<RemovePlayerScreen>();
}

engine::RefPtr<RemovePlayerScreen> RemovePlayerScreen::create() {
  return engine::createNode<RemovePlayerScreen>();
}

bool RemovePlayerScreen::init() {
  if (!PopupLayer::init())
    return false;

  createSprite(this, "4p_exit_screen.png", design(kPanelPos), engine::kInvalidTag, 0);
  // With a count other than 3 or 4, rows stays empty and only the back and menu buttons respond.
  const int players = PlayerType - kPlayerTypeOffset;
  if (players == 3 || players == 4) {
    for (int seat = 0; seat < players; ++seat) {
      // The first index picks the player count's table: seat 1 sits at kRowY[0][1] = 503.243 with
      // three players and at kRowY[1][1] = 551.252 with four.
      const float y = kRowY[players - 3][seat];
      Row row;
      row.closeButton =
          createSprite(this, "btn_close.png", design(Vec2(kCloseX, y)), seat, kButtonZ);
      row.nameBox = createSprite(this, "textbox_remove_player.png", design(Vec2(kNameBoxX, y)),
                                 seat, kButtonZ);
      const engine::Size box = row.nameBox->getContentSize();
      row.name = createLabelWithTTF(row.nameBox, nameForRemove[seat], kFont,
                                    Vec2(box.width / 2, box.height / 2), kNameFontSize,
                                    engine::Color3B::WHITE, seat, kNameZ);
      dim(row, RamovePlayer[seat]);
      // Rows are added in seat order, so a row's index is its seat; onEnter and onTap rely on
      // that.
      rows.push_back(row);
    }
  }
  backButton =
      createSprite(this, "btn_back_big.png", design(kBackPos), engine::kInvalidTag, kButtonZ);
  menuButton = createSprite(this, "btn_menu.png", design(kMenuPos), engine::kInvalidTag, kButtonZ);
  return true;
}

void RemovePlayerScreen::dim(const Row& row, bool out) {
  const uint8_t opacity = out ? kRemovedOpacity : kPlayingOpacity;
  row.closeButton->setOpacity(opacity);
  row.nameBox->setOpacity(opacity);
  row.name->setOpacity(opacity);
}

// This only ever dims, so rows that init dimmed for removed players stay dimmed. When the screen
// below is not a PlayAreaLocal, the cast gives null and the rows stay as init left them.
void RemovePlayerScreen::onEnter() {
  PopupLayer::onEnter();
  // A player who has finished is out already: removing them would count them out twice.
  if (auto* game = dynamic_cast<PlayAreaLocal*>(screen()))
    for (int seat = 0; seat < static_cast<int>(rows.size()); ++seat)
      if (game->homeCount[seat] == ludo::rules::kTokens)
        dim(rows[seat], true);
}

void RemovePlayerScreen::onTap(Vec2 point) {
  for (int seat = 0; seat < static_cast<int>(rows.size()); ++seat) {
    engine::Sprite* close = rows[seat].closeButton;
    if (close->getOpacity() == kPlayingOpacity && hits(close, point)) {
      TapSound();
      choose(seat);
      return;
    }
  }
  if (hits(backButton, point)) {
    press(backButton);
    close();
  } else if (hits(menuButton, point)) {
    press(menuButton);
    goTo(Destination::MainMenu);
  }
}

void RemovePlayerScreen::choose(int seat) {
  // Set before the popup is created, because its init reads SelectedPlayer to pick the picture.
  SelectedPlayer = seat;
  // The confirmation takes this list's place over the same overlay.
  if (ScreenLayer* below = screen())
    below->addPopup(RemovePlayerPopUp::create().get());
  // RemoveSelf takes away this layer alone; close() would take the overlay too.
  runAction(engine::RemoveSelf::create());
}
