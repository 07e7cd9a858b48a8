// The room between opening the match connection and the online game: asks for a seat, seats the
// players as the match server reports them, runs the start countdown and hands the final player
// list on to the online game screen.
#pragma once

#include <string>

#include "game/app/ScreenLayer.h"
#include "game/bridges/LudoDelegate.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"

namespace ludo::protocol {
struct Player;
}
namespace online {
using ludo::protocol::Player;
}

class WaitingRoom : public ScreenLayer, public LudoDelegate {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<WaitingRoom> create();
  bool init() override;

  // An opponent's place on the right: created on the first seat message, off screen until the
  // table size places it.
  struct Slot {
    engine::Sprite* namePlate = nullptr;
    engine::Label* nameLabel = nullptr;
    engine::Sprite* avatarFrame = nullptr;
    engine::Node* picture = nullptr;  // made once, when the slot first gets a player
  };
  static constexpr int kOpponentSlots = 3;
  // Where slots wait before (and unless) the table size places them.
  static constexpr engine::Vec2 kOffScreen{100000, 100000};

  // What the room shows.
  engine::Sprite* localNamePlate = nullptr;
  engine::Label* localNameLabel = nullptr;
  engine::Sprite* localAvatarFrame = nullptr;
  engine::Node* localPicture = nullptr;
  Slot slots[kOpponentSlots];
  engine::Sprite* countdownSprite = nullptr;
  // Its tag holds the value the next countdown step shows.
  engine::Label* countdownLabel = nullptr;
  engine::Sprite* backButton = nullptr;

  // One countdown step: shows the value, then lowers it.
  void timerTick();
  // Leaves for the online game screen.
  void startGame();

  bool onTouchBegan(engine::Touch* touch, engine::Event* event) override;

  void onNewUserJoin(const char* message) override;
  void onSocketConnection(const char*) override {}
  void onGameStart(const char* message) override;
  void onNoUserFound(const char* message) override;
  void onTurnStart(const char*) override {}
  void onDiceValue(const char*) override {}
  void onMoveResponce(const char*) override {}
  void onKillResponse(const char*) override {}
  void onLeftResponse(const char*) override {}
  void onWinResponse(const char* message) override;
  void onGameOverResponse(const char*) override {}
  void onTimeOverResponse(const char*) override {}
  void onMoveMissResponse() override {}
  void onSocketDisConnect() override;

 private:
  void createSlots(int limit);
  void placeSlots();
  // The player's picture at `at`: the account picture through a mask, or a built-in avatar.
  engine::Node* createPicture(const online::Player& player, engine::Vec2 at, bool opponent);
  void leaveForMainMenu();
  engine::Vec2 design(engine::Vec2 designPoint) const;
};
