// Asks how many players take part in a game against the computer, at an online table or in a
// private room being created, then hands over to the colour choice.
#pragma once

#include "game/app/PopupLayer.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"

class PlayerSelection : public PopupLayer {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<PlayerSelection> create();
  bool init() override;

  static constexpr int kChoices = 3;  // two, three or four players

  engine::Sprite* panel = nullptr;
  engine::Sprite* playButton = nullptr;
  engine::Sprite* backButton = nullptr;
  // Children of the panel; each is also the hit area of its row, shown or not.
  engine::Sprite* checkMarks[kChoices] = {};
  engine::Label* countLabels[kChoices] = {};

 protected:
  void onTap(engine::Vec2 point) override;

 private:
  void choose(int choice);
};
