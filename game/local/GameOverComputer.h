// The result of a game against the computer: won or lost, the wallet's running totals of both,
// and the way back to the menu or into a new game with the same settings.
#pragma once

#include "game/app/PopupLayer.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"

class GameOverComputer : public PopupLayer {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<GameOverComputer> create();
  // Records the outcome in the wallet as it is built, so the totals shown include this game.
  bool init() override;

  // What the popup shows.
  engine::Sprite* resultPicture = nullptr;
  engine::Sprite* menuButton = nullptr;
  engine::Sprite* retryButton = nullptr;
  engine::Label* winsLabel = nullptr;
  engine::Label* lossesLabel = nullptr;

 protected:
  void onTap(engine::Vec2 point) override;
};
