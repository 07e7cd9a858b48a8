// The profile: the player's display name, one of 30 avatars, and Facebook sign-in or sign-out.
// Name and avatar are kept only once the game server has accepted them ("updateInfo"); a
// Facebook sign-in or sign-out changes the stored account at once. When the server holds another
// account for the Facebook identity, the account choice opens over the screen. Close and an
// accepted save lead back to the main menu with a 1-second fade.
#pragma once

#include <array>
#include <string>

#include "game/app/ScreenLayer.h"
#include "game/bridges/MyFacebookListener.h"
#include "platform/engine/nodes/Button.h"
#include "platform/engine/nodes/ScrollView.h"
#include "platform/engine/nodes/TextBox.h"
#include "platform/engine/scene/Sprite.h"

namespace engine {
class HttpClient;
class HttpResponse;
}  // namespace engine

class ProfileScreen : public ScreenLayer,
                      public MyFacebookListener,
                      public engine::TextBoxDelegate {
 public:
  static constexpr int kAvatarCount = 30;
  static constexpr int kNameLength = 25;

  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<ProfileScreen> create();
  bool init() override;

  bool onTouchBegan(engine::Touch* touch, engine::Event* event) override;

  // The click handler of every avatar button: the button's tag becomes the chosen avatar and
  // only that button shows the selection picture.
  void onOptionButtonCallback(engine::Ref* sender);

  void editBoxEditingDidBegin(engine::TextBox* box) override;

  void onFBLogin(bool isLogin, const std::string& message) override;
  void onFBAPI(const std::string& requestName, const std::string& response) override;

  // Answers of "updateInfo" and "facebookJoin".
  void onHttpRequestCompleted(engine::HttpClient* client, engine::HttpResponse* response);

  // 0 until the player picks one (or Continue takes the stored one).
  int chosenAvatar() const { return chosenAvatar_; }

  engine::Sprite* closeButton = nullptr;
  engine::Sprite* continueButton = nullptr;
  engine::Sprite* facebookButton = nullptr;
  engine::TextBox* nameBox = nullptr;
  engine::ScrollView* avatarView = nullptr;
  // Index n - 1 holds avatar n.
  std::array<engine::Button*, kAvatarCount> avatarButtons{};

 private:
  void addAvatarButtons();
  // A click that began outside the view's window (on a clipped-away avatar) or that dragged the
  // list is no choice.
  bool isChoiceTouch() const;
  void save();
  void toggleFacebook();
  void showFacebookState(bool signedIn);
  void openAccountChoice(const std::string& fbId, const std::string& serverName, int serverCoins);
  void backToMenu();

  int chosenAvatar_ = 0;
  // From a tap until its connectivity check or request has answered: further taps and Graph API
  // answers wait, so one tap never saves or signs in twice.
  bool busy_ = false;
  // The screen has handed over to the main menu; anything that still arrives is dropped.
  bool left_ = false;
  // The name and avatar of the "updateInfo" on its way.
  std::string savingName_;
  int savingAvatar_ = 0;
  // Where the latest touch began and where the list stood then (see isChoiceTouch).
  engine::Vec2 touchStart_;
  engine::Vec2 listOffsetAtStart_;
};
