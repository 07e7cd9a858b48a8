// Joining a private room with a code typed in, or re-creating the room this device created last
// under its saved code.
#pragma once

#include "game/app/PopupLayer.h"
#include "platform/engine/nodes/TextBox.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"

class JoinRoomScreen : public PopupLayer {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<JoinRoomScreen> create();
  bool init() override;

  static constexpr int kCodeLength = 10;

  engine::Sprite* panel = nullptr;
  engine::TextBox* codeBox = nullptr;
  engine::Sprite* joinButton = nullptr;
  engine::Label* savedCodeLabel = nullptr;
  engine::Sprite* shareButton = nullptr;
  engine::Sprite* backButton = nullptr;

 protected:
  void onTap(engine::Vec2 point) override;

 private:
  void join();
  void recreateSavedRoom();
  void share();
};
