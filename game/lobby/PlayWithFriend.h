// The entry to private rooms: create a new room or join a friend's one by its code.
#pragma once

#include "game/app/PopupLayer.h"
#include "platform/engine/scene/Sprite.h"

class PlayWithFriend : public PopupLayer {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<PlayWithFriend> create();
  bool init() override;

  engine::Sprite* background = nullptr;
  engine::Sprite* title = nullptr;
  engine::Sprite* panel = nullptr;
  engine::Sprite* createRoomButton = nullptr;
  engine::Sprite* joinRoomButton = nullptr;
  engine::Sprite* backButton = nullptr;

 protected:
  void onTap(engine::Vec2 point) override;

 private:
  void openRoomPopup(const engine::RefPtr<ScreenLayer>& popup);
};
