// Asks whether the player chosen in the list really leaves the game, and takes the player out
// of the running game when confirmed.
#pragma once

#include "game/app/PopupLayer.h"
#include "platform/engine/scene/Sprite.h"

class PlayAreaLocal;

class RemovePlayerPopUp : public PopupLayer {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<RemovePlayerPopUp> create();
  bool init() override;

  engine::Sprite* yesButton = nullptr;
  engine::Sprite* noButton = nullptr;
  // The chosen player's colour.
  engine::Sprite* playerPicture = nullptr;

 protected:
  void onTap(engine::Vec2 point) override;

 private:
  PlayAreaLocal* game() const;
  void confirm();
};
