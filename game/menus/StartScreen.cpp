/*
 * Builds the first-run screen and carries a tap on either button through to the main menu. Both
 * ways begin with a connectivity check. The guest way then creates an account on the device or
 * posts a join request, and the Facebook way waits for the host's sign-in and profile callbacks
 * before it posts one. The server's answers meet in onHttpRequestCompleted, which tells them apart
 * by tag and stores the account before enterMainMenu hands over. The callbacks coordinate through
 * busy_ and left_, so each of them must keep both flags right on its early returns.
 */
#include "game/menus/StartScreen.h"

#include <optional>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/SceneHelpers.h"
#include "game/bridges/GameServerApi.h"
#include "game/bridges/HttpRequests.h"
#include "game/bridges/NativeInterface.h"
#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/Random.h"
#include "platform/engine/services/SettingsStore.h"

using engine::Vec2;

namespace {

constexpr const char* kInstallKey = "isGameInstallOnce";
// Less than the first-run balance on purpose of order: where both are written, the guest's amount
// has to come last to be the one that stays.
constexpr int kGuestCoins = 500;
constexpr int kFirstRunCoins = 1000;
constexpr int kFacebookJoinCoins = 500;
constexpr float kTitleFromTop = 279.734f;
constexpr float kButtonOffset = 125;
constexpr float kHintOffset = 187;
constexpr float kTitleSeconds = 5;
constexpr float kTitleDrift = 10;

engine::SettingsStore& settings() {
  return engine::SettingsStore::shared();
}

// The bounds keep the number at four digits, as in "guest4821". The draw is not compared with
// names already in use, so two guests may share a name.
std::string drawGuestName() {
  return "guest" + std::to_string(engine::Random::shared().uniformInt(1000, 9999));
}

// Starts at 1 because 0 does not stand for a built-in avatar: the online board reads an image id
// of 0 as a request for the account picture.
int drawAvatar() {
  return engine::Random::shared().uniformInt(1, 30);
}

}  // namespace

engine::RefPtr<engine::Scene> StartScreen::createScene() {
  return createSceneWith<StartScreen>();
}

engine::RefPtr<StartScreen> StartScreen::create() {
  return engine::createNode<StartScreen>();
}

bool StartScreen::init() {
  if (!ScreenLayer::init())
    return false;
  NativeInterface::SetMyFacebookListener(this);
  const float w = winSize.width;
  const float h = winSize.height;
  registerTouchListener();

  createBackgroundSprite(this, "bg.png", Vec2(w / 2, h / 2), engine::kInvalidTag, 0);
  createSprite(this, "bg_or.png", Vec2(w / 2, h / 2), engine::kInvalidTag, 0);
  title = createSprite(this, "title.png", Vec2(w / 2, h - kTitleFromTop + I5Height),
                       engine::kInvalidTag, 0);
  guestButton = createSprite(this, "btn_play_as_guest.png", Vec2(w / 2, h / 2 + kButtonOffset),
                             engine::kInvalidTag, 0);
  facebookButton = createSprite(this, "btn_login_with_facebook.png",
                                Vec2(w / 2, h / 2 - kButtonOffset), engine::kInvalidTag, 0);
  createSprite(this, "bg_msg_fb_login.png", Vec2(w / 2, h / 2 - kHintOffset), engine::kInvalidTag,
               0);
  // The animations below dereference the title and the touch code needs both buttons, so a missing
  // one fails the whole screen. The backgrounds and the hint are decoration and are not checked.
  if (!title || !guestButton || !facebookButton)
    return false;

  // This cycle lasts 2 x 5 = 10 s and runs beside the 20 s drift below, so the title pulses twice
  // in each round of the drift.
  title->runAction(engine::RepeatForever::create(engine::Sequence::create({
      engine::ScaleTo::create(kTitleSeconds, 1.1f),
      engine::ScaleTo::create(kTitleSeconds, 1.0f),
  })));
  // The four moves add up to zero (+10 and -10 on each axis), so the title is back in its place
  // after each round instead of wandering off.
  title->runAction(engine::RepeatForever::create(engine::Sequence::create({
      engine::MoveBy::create(kTitleSeconds, Vec2(kTitleDrift, 0)),
      engine::MoveBy::create(kTitleSeconds, Vec2(-kTitleDrift, 0)),
      engine::MoveBy::create(kTitleSeconds, Vec2(0, kTitleDrift)),
      engine::MoveBy::create(kTitleSeconds, Vec2(0, -kTitleDrift)),
  })));
  return true;
}

// Safe to repeat on each sign-in, since a set key ends it at once. On a first run it overwrites
// the coins with 1000, so a caller with its own balance must write that afterwards.
void StartScreen::setVariables() {
  if (settings().getBoolForKey(kInstallKey))
    return;
  settings().setBoolForKey(kInstallKey, true);
  settings().flush();
  NativeInterface::SetCoins(kFirstRunCoins);
  NativeInterface::SetWinGame(0);
  NativeInterface::SetLoosGame(0);
}

bool StartScreen::onTouchBegan(engine::Touch* touch, engine::Event*) {
  if (busy_ || left_)
    return true;
  const Vec2 point = touchPoint(touch);
  if (buttonHit(facebookButton, point)) {
    TapSound();
    loginWithFacebook();
  }
  if (!busy_ && buttonHit(guestButton, point)) {  // the buttons do not overlap: at most one is hit
    TapSound();
    playAsGuest();
  }
  return true;
}

void StartScreen::loginWithFacebook() {
  busy_ = true;
  checkInternetConnection(engine::RefPtr<engine::Ref>(this), [this](bool connected) {
    // Falls before the host's sign-in opens, so a sign-in the host never reports on does not lock
    // the buttons.
    busy_ = false;
    if (left_)
      return;
    if (!connected) {
      showNoInternetMessage();
      return;
    }
    NativeInterface::LoginToFacebook();
  });
}

void StartScreen::playAsGuest() {
  busy_ = true;
  checkInternetConnection(engine::RefPtr<engine::Ref>(this), [this](bool connected) {
    busy_ = false;
    if (left_)
      return;
    if (connected) {
      // The server learns of this guest when the player first goes online.
      createLocalGuest();
      settings().flush();
      enterMainMenu();
      return;
    }
    GameServer::Request request = GameServer::guestJoin(drawGuestName(), drawAvatar(), kGuestCoins);
    engine::log("%s", bodyForLog(request.body).c_str());
    // The callback lowered the flag on entry. It goes up again for the request and comes down in
    // onHttpRequestCompleted.
    busy_ = true;
    GameServer::post(this, &StartScreen::onHttpRequestCompleted, request);
  });
}

void StartScreen::onFBLogin(bool isLogin, const std::string& message) {
  // The host's text may carry the session's token: only its length goes to the log.
  engine::log("onLogin=<%zu characters>", message.size());
  if (!isLogin || left_)
    return;
  // A successful host sign-in brings no account yet. The profile asked for here arrives in
  // onFBAPI, which builds the join request from it.
  GameServer::askForSocialProfile();
}

void StartScreen::onFBAPI(const std::string& requestName, const std::string& response) {
  if (requestName != GameServer::kProfileRequest || busy_ || left_)
    return;
  std::optional<GameServer::Request> request =
      GameServer::facebookJoinFromProfile(response, 0, kFacebookJoinCoins);
  // A response that yields no request leaves busy_ down, so the player can simply tap again.
  if (!request)
    return;
  engine::log("%s", bodyForLog(request->body).c_str());
  busy_ = true;
  GameServer::post(this, &StartScreen::onHttpRequestCompleted, *request);
}

void StartScreen::onHttpRequestCompleted(engine::HttpClient*, engine::HttpResponse* response) {
  // Lowered before the first return, so whatever the answer is, a screen that stays open accepts
  // taps again.
  busy_ = false;
  HttpAnswer answer = HttpAnswer::read(response, AnswerRule::OnlyStatus200);
  if (left_)
    return;

  if (answer.isUnusable()) {
    if (answer.tag() == GameServer::kFacebookJoin) {
      showConnectionFailedMessage();
      // The host is already signed in at this point although no account came of it. Logging out
      // brings the two back in step.
      NativeInterface::LogoutToFacebook();
    } else if (answer.tag() == GameServer::kGuestJoin) {
      createLocalGuest();
      setVariables();
      // On a first run setVariables has just replaced the guest's 500 coins with 1000, so the
      // guest balance is written once more.
      NativeInterface::SetCoins(kGuestCoins);
      settings().flush();
      enterMainMenu();
    }
    return;
  }
  // An answer that passes neither test is dropped without a message or an account change.
  if (!answer.isUsable())
    return;

  if (answer.tag() == GameServer::kGuestJoin) {
    std::optional<GameServer::Account> account = GameServer::readGuestJoin(answer.object());
    if (!account)
      return;
    // The first-run values go first, so they never overwrite the balance the server gave.
    setVariables();
    GameServer::storeGuestAccount(*account);
    enterMainMenu();
  } else if (answer.tag() == GameServer::kFacebookJoin) {
    std::optional<GameServer::Account> account = GameServer::readFacebookJoin(answer.object());
    if (!account)
      return;
    if (account->showoption) {
      // The server holds another account for this identity: nothing is stored here, the
      // Facebook session stays open and the player may choose again.
      engine::log("r-> Facebook sign-in asks for an account choice");
      return;
    }
    setVariables();
    GameServer::storeFacebookAccount(*account);
    enterMainMenu();
  }
}

// Draws a new name and avatar on each call and replaces the stored identity. The flush covers the
// settings only; the coins follow through NativeInterface.
void StartScreen::createLocalGuest() {
  settings().setStringForKey(GameServer::kUserIdKey, "");
  settings().setStringForKey(GameServer::kUserNameKey, drawGuestName());
  settings().setIntegerForKey(GameServer::kAvatarKey, drawAvatar());
  settings().flush();
  NativeInterface::SetCoins(kGuestCoins);
}

void StartScreen::enterMainMenu() {
  left_ = true;
  // The call names no listener, so it has to come before goTo: made afterwards, it could remove a
  // registration of the next screen.
  NativeInterface::RemoveMyFacebookListener();
  if (goTo(Destination::MainMenu))
    return;
  // No main menu to show: the player is signed in, but this screen stays usable.
  left_ = false;
  NativeInterface::SetMyFacebookListener(this);
}
