// Asks whether to quit the running game, local or online; quitting leads to the main menu.
#pragma once

#include "game/app/PopupLayer.h"
#include "platform/engine/scene/Sprite.h"

class ConformPopUp : public PopupLayer {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<ConformPopUp> create();
  bool init() override;

  engine::Sprite* yesButton = nullptr;
  engine::Sprite* noButton = nullptr;

 protected:
  void onTap(engine::Vec2 point) override;
};
