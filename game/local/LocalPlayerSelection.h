// Sets up a pass-and-play game: how many players, each player's name and colour; then builds the
// local game screen.
#pragma once

#include "game/app/PopupLayer.h"
#include "platform/engine/nodes/TextBox.h"
#include "platform/engine/scene/Sprite.h"

class LocalPlayerSelection : public PopupLayer {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<LocalPlayerSelection> create();
  bool init() override;

  static constexpr int kSets = 3;  // one set of rows for two, three and four players
  static constexpr int kRows = 4;

  // Panel coordinates of colour spot `colour` in `row` of `set`.
  static engine::Vec2 spotPosition(int set, int row, int colour);

  engine::Sprite* panel = nullptr;
  engine::Sprite* countButtons[kSets] = {};
  engine::Sprite* playButton = nullptr;
  engine::Sprite* backButton = nullptr;
  // Each set is a node on the panel; only the set of the chosen count is shown (the others at
  // scale 0). Set s has s + 2 rows.
  engine::Node* rowSets[kSets] = {};
  engine::TextBox* nameBoxes[kSets][kRows] = {};
  engine::Sprite* colourStrips[kSets][kRows] = {};
  engine::Sprite* ticks[kSets][kRows] = {};

 protected:
  void onTap(engine::Vec2 point) override;

 private:
  int shownSet() const;
  void chooseCount(int set);
  void chooseColour(int row, int colour);
  void redrawTicks();
  void play();
};
