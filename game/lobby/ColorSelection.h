// Lets the player pick a token colour; Play leads, by mode, to the local game against the
// computer, to the table choice, or (private rooms) to the match connection and the waiting room.
#pragma once

#include "game/app/PopupLayer.h"
#include "game/bridges/LudoDelegate.h"
#include "platform/engine/scene/Sprite.h"

class ColorSelection : public PopupLayer, public LudoDelegate {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<ColorSelection> create();
  bool init() override;

  engine::Sprite* panel = nullptr;
  // Children of the panel: the selection mark and the hit area of colours 0 to 3.
  engine::Sprite* markers[4] = {};
  engine::Sprite* playButton = nullptr;
  engine::Sprite* backButton = nullptr;

  void onSocketConnection(const char* message) override;

  void onNewUserJoin(const char*) override {}
  void onGameStart(const char*) override {}
  void onNoUserFound(const char*) override {}
  void onTurnStart(const char*) override {}
  void onDiceValue(const char*) override {}
  void onMoveResponce(const char*) override {}
  void onKillResponse(const char*) override {}
  void onLeftResponse(const char*) override {}
  void onWinResponse(const char*) override {}
  void onGameOverResponse(const char*) override {}
  void onTimeOverResponse(const char*) override {}
  void onMoveMissResponse() override {}
  // A connection this popup asked for that closes again, instead of leaving input off for good.
  void onSocketDisConnect() override;

 protected:
  void onTap(engine::Vec2 point) override;

 private:
  void play();
  void openPrivateRoomConnection();

  // This popup asked the host to open the match connection and waits for it.
  bool connecting_ = false;
};
