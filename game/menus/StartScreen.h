// The first-run sign-in screen: play as a guest (an account on the device, or one the game server
// registers when the connectivity check fails) or sign in with Facebook (the host signs in, the
// Graph API names the player, the game server answers with the account). Every path that signs
// the player in ends in the main menu, without a transition.
#pragma once

#include <string>

#include "game/app/ScreenLayer.h"
#include "game/bridges/MyFacebookListener.h"
#include "platform/engine/scene/Sprite.h"

namespace engine {
class HttpClient;
class HttpResponse;
}  // namespace engine

class StartScreen : public ScreenLayer, public MyFacebookListener {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<StartScreen> create();
  bool init() override;

  // The first-run values (the install key, 1000 coins, no wins, no losses) unless the install
  // key is already set.
  static void setVariables();

  bool onTouchBegan(engine::Touch* touch, engine::Event* event) override;

  void onFBLogin(bool isLogin, const std::string& message) override;
  void onFBAPI(const std::string& requestName, const std::string& response) override;

  // Answers of "guestJoin" and "facebookJoin"; only status 200 counts.
  void onHttpRequestCompleted(engine::HttpClient* client, engine::HttpResponse* response);

  engine::Sprite* guestButton = nullptr;
  engine::Sprite* facebookButton = nullptr;
  engine::Sprite* title = nullptr;

 private:
  void playAsGuest();
  void loginWithFacebook();
  // A guest known only to this device: no id, a drawn name and avatar, 500 coins.
  static void createLocalGuest();
  void enterMainMenu();

  // True from a tap until its connectivity check or request has answered: further taps and a
  // second Graph API answer wait, so one tap never signs in twice.
  bool busy_ = false;
  // The screen has handed over to the main menu; anything that still arrives is dropped.
  bool left_ = false;
};
