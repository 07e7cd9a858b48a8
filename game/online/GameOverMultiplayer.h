// The result of an online match, shown over the online game screen when the local player wins or
// loses: a burst of particles and the win sound, the result text and the coins won, and the
// player's win and loss totals. Building it reports those totals to the game server
// ("updateWinLossInfo"); the server's answer fills the totals and closes the match connection.
// The menu button leads to the main menu, the share button to the host's share sheet.
#pragma once

#include "game/app/PopupLayer.h"
#include "game/app/ScreenLayer.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"
#include "platform/engine/services/HttpClient.h"
#include "platform/engine/services/HttpResponse.h"

class GameOverMultiplayer : public PopupLayer {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  // Reads multiResponse and multiWinAmount, and posts the totals at once.
  static engine::RefPtr<GameOverMultiplayer> create();
  bool init() override;

  // The way a game screen shows the result: the dimming overlay, then the layer (z-order 1000,
  // tag 5000) at scale 0, which waits 1 s and grows to full size in 0.2 s with a back-out curve.
  // Taps are ignored until it stands still. Null when the layer could not be built.
  static GameOverMultiplayer* showOver(ScreenLayer* screen);

  // The answer to "updateWinLossInfo".
  void onHttpRequestCompleted(engine::HttpClient* client, engine::HttpResponse* response);

  engine::Sprite* panel = nullptr;
  engine::Sprite* menuButton = nullptr;
  engine::Sprite* shareButton = nullptr;
  engine::Label* winsLabel = nullptr;    // empty until the server answers
  engine::Label* lossesLabel = nullptr;  // empty until the server answers
  engine::Label* resultLabel = nullptr;
  engine::Label* coinsLabel = nullptr;

 protected:
  void onTap(engine::Vec2 point) override;

 private:
  // Closes the match connection and empties the listener registration, once.
  void leaveMatch();

  bool matchLeft_ = false;
  bool menuChosen_ = false;
};
