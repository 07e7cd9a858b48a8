// The nine online tables by entry fee. An affordable table opens the match connection; once the
// host reports it open, the fee is charged and the waiting room takes over.
#pragma once

#include "game/app/PopupLayer.h"
#include "game/bridges/LudoDelegate.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"

class RoomSelection : public PopupLayer, public LudoDelegate {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<RoomSelection> create();
  bool init() override;

  static constexpr int kTables = 9;
  // Design position of table button k (1 to 9) at index k - 1.
  static const engine::Vec2 kTablePositions[kTables];

  engine::Sprite* panel = nullptr;
  // Button k - 1 is table k, costing entryFee[k].
  engine::Sprite* tableButtons[kTables] = {};
  engine::Label* tableLabels[kTables] = {};
  engine::Sprite* backButton = nullptr;

  void onSocketConnection(const char* message) override;
  void onSocketDisConnect() override;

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

 protected:
  void onTap(engine::Vec2 point) override;

 private:
  void chooseTable(int table);

  // A connectivity check is outstanding; further table taps wait for it.
  bool checking_ = false;
  // The back button was used; a late check answer must not open a connection.
  bool closed_ = false;
  // This popup asked the host to open the match connection and waits for it.
  bool connecting_ = false;
};
