// The result of a pass-and-play game: the players' names in finishing order, sharing, the sound
// switch, and the way back to the menu or into a new game with the same players.
#pragma once

#include "game/app/PopupLayer.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"

class GameOverLocal : public PopupLayer {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<GameOverLocal> create();
  bool init() override;

  // What the popup shows. Name labels without a place for this player count stay off screen;
  // places left without a name (players removed during the game) stay empty.
  engine::Sprite* resultPicture = nullptr;
  engine::Sprite* shareButton = nullptr;
  engine::Sprite* menuButton = nullptr;
  engine::Sprite* soundButton = nullptr;
  engine::Sprite* retryButton = nullptr;
  engine::Label* nameLabels[4] = {};

 protected:
  void onTap(engine::Vec2 point) override;

 private:
  void toggleSound();
};
