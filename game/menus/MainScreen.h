// The main menu: the player's name, picture and coins, the four ways to play, the daily bonus
// wheel, sharing, the review prompt, the maker's other games and the sound switch.
#pragma once

#include <string>

#include "game/app/ScreenLayer.h"
#include "game/app/SpriteEx.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"

namespace engine {
class HttpClient;
class HttpResponse;
}  // namespace engine

class MainScreen : public ScreenLayer {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<MainScreen> create();
  bool init() override;

  // The sound switch is kept in the settings store under this key, so a start begins with the
  // player's last choice; a store without it means sound on.
  static constexpr const char* kSoundSwitchKey = "isMusic";
  // Sets isMusic and the effects volume from the stored switch (at start-up).
  static void restoreSoundSwitch();

  bool onTouchBegan(engine::Touch* touch, engine::Event* event) override;
  // Keeps the coin label on the wallet's balance.
  void update(float dt) override;

  // The answer to the guest registration made before going online.
  void onHttpRequestCompleted(engine::HttpClient* client, engine::HttpResponse* response);

  engine::Sprite* computerButton = nullptr;
  engine::Sprite* localButton = nullptr;
  engine::Sprite* onlineButton = nullptr;
  engine::Sprite* friendsButton = nullptr;
  engine::Sprite* wheelEntry = nullptr;
  engine::Sprite* comeTomorrowSign = nullptr;
  engine::Sprite* coinBar = nullptr;
  engine::Label* coinLabel = nullptr;
  engine::Label* nameLabel = nullptr;
  engine::Sprite* pictureFrame = nullptr;
  SpriteEx* picture = nullptr;
  engine::Sprite* shareButton = nullptr;
  engine::Sprite* rateButton = nullptr;
  engine::Sprite* moreGamesButton = nullptr;
  engine::Sprite* soundButton = nullptr;

 private:
  void addPicture();
  void openWheel();
  void toggleSound();
  // Online and friends: the connectivity check, then the registration if the server does not
  // know the player yet, then the popup.
  void goOnline();
  void enterOnline();
  void openOnlinePopup();
  // The dimming overlay, then `popup` growing from nothing.
  void openMenuPopup(const engine::RefPtr<ScreenLayer>& popup);

  // True from the connectivity check until the registration has answered: further taps wait.
  bool waitingForServer_ = false;
};
