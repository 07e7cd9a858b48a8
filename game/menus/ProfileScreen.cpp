/*
 * Lets the player change name and avatar and sign in to or out of Facebook. Saving runs from save
 * through an updateInfo request to onHttpRequestCompleted, which stores the answer and returns to
 * the menu. A sign-in runs through the host's callbacks onFBLogin and onFBAPI to a join request,
 * whose answer is stored directly or handed to AccountSelection when the player must choose. busy_
 * blocks taps while a check or request is pending; left_ is set once the menu takes over and makes
 * late callbacks stop.
 */
#include "game/menus/ProfileScreen.h"

#include <cmath>
#include <optional>

#include "game/app/SceneHelpers.h"
#include "game/bridges/GameServerApi.h"
#include "game/bridges/HttpRequests.h"
#include "game/bridges/NativeInterface.h"
#include "game/menus/AccountSelection.h"
#include "game/menus/MainScreen.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/SettingsStore.h"

using engine::Vec2;

namespace {

constexpr float kFadeSeconds = 1;
constexpr const char* kFont = "phagspab_4.ttf";
constexpr float kNameFontSize = 30;
constexpr const char* kLoginPicture = "btn_login_with_facebook.png";
constexpr const char* kLogoutPicture = "btn_logout_fb.png";
constexpr const char* kOptionPicture = "PROFILE_BG.png";
constexpr const char* kSelectedPicture = "PROFILE_SELECT.png";

// Points in the reference node's space.
constexpr Vec2 kPanelPos{384.058f, 545.565f};
constexpr Vec2 kClosePos{622, 812};
constexpr Vec2 kContinuePos{384.066f, 342.632f};
constexpr Vec2 kFacebookPos{384.066f, 169.965f};
constexpr Vec2 kNameBoxPos{384, 430.511f};
constexpr engine::Size kNameBoxSize{334, 61};
constexpr int kNameBoxZ = 50;
constexpr Vec2 kAvatarViewPos{387, 610};
constexpr engine::Size kAvatarViewSize{333, 265};
// The list can scroll 1200 - 265 = 935 points up and down and not at all sideways. Rows start at y
// 53 and are 120 apart, so the tenth sits at 1133 and an eleventh, at 1253, would need a taller
// container.
constexpr engine::Size kAvatarInnerSize{333, 1200};
constexpr int kAvatarViewZ = 200;
constexpr int kAvatarButtonZ = 100;
constexpr float kAvatarScale = 0.65f;
constexpr int kAvatarColumns = 3;
constexpr float kAvatarLeft = 60;
constexpr float kAvatarBottom = kAvatarViewSize.height / 5;
constexpr float kAvatarColumnStep = 105;
constexpr float kAvatarRowStep = 120;
// Above the avatar list, so it sees every touch before the list and its buttons do.
constexpr int kTouchWatchZ = kAvatarViewZ + 1;
// How far the list may move under a touch that still counts as a tap on an avatar.
constexpr float kTapSlop = 8;

// What a Facebook sign-in sends along, and the avatar a sign-out falls back to.
constexpr int kFacebookJoinImage = 0;
// A fixed amount: unlike the request made in save, the join does not carry the wallet's balance.
constexpr int kFacebookJoinCoins = 500;
constexpr int kSignedOutAvatar = 1;

engine::SettingsStore& settings() {
  return engine::SettingsStore::shared();
}

// The name as it is saved: without surrounding spaces.
std::string trimmed(const std::string& text) {
  const char* spaces = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(spaces);
  // A blank text has no first character to cut from; without this return substr would be given
  // npos and throw.
  if (first == std::string::npos)
    return "";
  // Inner spaces stay. For " Ann Lee " the first letter is at 1 and the last at 7, so 7 - 1 + 1 =
  // 7 characters are kept.
  return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

}  // namespace

engine::RefPtr<engine::Scene> ProfileScreen::createScene() {
  return createSceneWith<ProfileScreen>();
}

engine::RefPtr<ProfileScreen> ProfileScreen::create() {
  return engine::createNode<ProfileScreen>();
}

bool ProfileScreen::init() {
  if (!ScreenLayer::init())
    return false;
  // From here on the host's Facebook results arrive in onFBLogin and onFBAPI, until backToMenu
  // removes the listener.
  NativeInterface::SetMyFacebookListener(this);
  const float w = winSize.width;
  const float h = winSize.height;
  registerTouchListener();
  auto ref = [this](Vec2 point) {
    // Going through world space makes the layout follow the reference node's own position and
    // scale, whatever this layer's are.
    return convertToNodeSpace(referenceNode->convertToWorldSpace(point));
  };

  createBackgroundSprite(this, "bg.png", Vec2(w / 2, h / 2), engine::kInvalidTag, 0);
  createSprite(this, "profile_screen_screen.png", ref(kPanelPos), engine::kInvalidTag, 0);
  closeButton = createSprite(this, "btn_close.png", ref(kClosePos), engine::kInvalidTag, 0);
  continueButton =
      createSprite(this, "btn_continue.png", ref(kContinuePos), engine::kInvalidTag, 0);
  facebookButton =
      createSprite(this, NativeInterface::IsFacebookLoggedIn() ? kLogoutPicture : kLoginPicture,
                   ref(kFacebookPos), engine::kInvalidTag, 0);
  // onTouchBegan and showFacebookState use these pointers without a test, so the screen is not
  // built without them.
  if (!closeButton || !continueButton || !facebookButton)
    return false;

  engine::RefPtr<engine::TextBox> box =
      engine::TextBox::create(kNameBoxSize, "player_name_textbox_profile.png");
  if (!box)
    return false;
  nameBox = box.get();
  nameBox->setPosition(ref(kNameBoxPos));
  nameBox->setFont(kFont, kNameFontSize);
  nameBox->setFontColor(engine::Color3B::WHITE);
  nameBox->setPlaceholderFontColor(engine::Color3B::WHITE);
  nameBox->setPlaceHolder("Enter your name");
  nameBox->setMaxLength(kNameLength);
  nameBox->setText(settings().getStringForKey(GameServer::kUserNameKey));
  nameBox->setDelegate(this);
  addChild(nameBox, kNameBoxZ);

  engine::RefPtr<engine::ScrollView> view = engine::ScrollView::create(kAvatarViewSize);
  if (!view)
    return false;
  avatarView = view.get();
  avatarView->setDirection(engine::ScrollView::Direction::VERTICAL);
  avatarView->setInnerContainerSize(kAvatarInnerSize);
  avatarView->setAnchorPoint(Vec2(0.5f, 0.5f));
  avatarView->setPosition(ref(kAvatarViewPos));
  addChild(avatarView, kAvatarViewZ);
  // Needs avatarView to be set, because the buttons go into its container.
  addAvatarButtons();

  // Notes where each touch begins and where the list stands then; it never takes the touch.
  engine::RefPtr<engine::Node> watch = engine::Node::create();
  auto watcher = engine::EventListenerTouchOneByOne::create();
  watcher->setSwallowTouches(false);
  watcher->onTouchBegan = [this](engine::Touch* touch, engine::Event*) {
    touchStart_ = touch->getLocation();
    // isChoiceTouch compares this with the offset at the click to tell a tap from a scroll.
    listOffsetAtStart_ = avatarView->getContentOffset();
    return false;
  };
  watch->addTouchListener(watcher.get());
  addChild(watch.get(), kTouchWatchZ);

  nameBox->openKeyboard();
  return true;
}

void ProfileScreen::addAvatarButtons() {
  engine::Node* inner = avatarView->getContainer();
  for (int n = 1; n <= kAvatarCount; ++n) {
    // One picture serves all three button states, so pressing alone changes nothing;
    // onOptionButtonCallback shows the selection by loading another picture.
    engine::RefPtr<engine::Button> button =
        engine::Button::create(kOptionPicture, kOptionPicture, kOptionPicture);
    const engine::Size size = button->getContentSize();
    createSprite(button.get(), "avtar_other_" + std::to_string(n) + ".png",
                 Vec2(size.width / 2, size.height / 2), engine::kInvalidTag, 1);
    // Tags count from 1, since 0 in chosenAvatar_ means that nothing was picked; the array slot is
    // therefore n - 1.
    button->setTag(n);
    button->setScale(kAvatarScale);
    // Rows fill from left to right and from the bottom up. Avatar 5 is in column 4 % 3 = 1 and row
    // 4 / 3 = 1, so it sits at x 60 + 105 = 165 and y 53 + 120 = 173.
    button->setPosition(kAvatarLeft + kAvatarColumnStep * ((n - 1) % kAvatarColumns),
                        kAvatarBottom + kAvatarRowStep * ((n - 1) / kAvatarColumns));
    // The list behind the button sees the touch too, so a drag that starts on an avatar still
    // scrolls.
    for (const auto& listener : button->getTouchListeners())
      listener->setSwallowTouches(false);
    // Because the list scrolls under the same touch, a click can also end a drag; isChoiceTouch
    // filters those out.
    button->addClickEventListener([this](engine::Ref* sender) {
      if (isChoiceTouch())
        onOptionButtonCallback(sender);
    });
    inner->addChild(button.get(), kAvatarButtonZ);
    avatarButtons[n - 1] = button.get();
  }
}

bool ProfileScreen::isChoiceTouch() const {
  const Vec2 inView = avatarView->convertToNodeSpace(touchStart_);
  const engine::Size size = avatarView->getViewSize();
  // Buttons scrolled out of the window are still in the container, so a touch that began outside
  // the visible area does not count as a choice.
  if (!engine::Rect(0, 0, size.width, size.height).containsPoint(inView))
    return false;
  const Vec2 moved = avatarView->getContentOffset() - listOffsetAtStart_;
  // Each axis is judged by itself: a list moved by 8 points still gives a tap, one moved by 9 does
  // not.
  return std::abs(moved.x) <= kTapSlop && std::abs(moved.y) <= kTapSlop;
}

void ProfileScreen::onOptionButtonCallback(engine::Ref* sender) {
  // The range test keeps chosenAvatar_ within 1 to kAvatarCount, which is also what savingAvatar_
  // sends after a choice.
  auto* chosen = dynamic_cast<engine::Button*>(sender);
  if (!chosen || chosen->getTag() < 1 || chosen->getTag() > kAvatarCount || left_)
    return;
  chosenAvatar_ = chosen->getTag();
  // Every button goes back to the plain picture first, so no earlier choice stays highlighted.
  for (engine::Button* button : avatarButtons)
    button->loadTextures(kOptionPicture, kOptionPicture, kOptionPicture);
  chosen->loadTextures(kSelectedPicture, kSelectedPicture, kSelectedPicture);
}

void ProfileScreen::editBoxEditingDidBegin(engine::TextBox*) {
  engine::log("IMEKeyboardNotificationInfo");
}

bool ProfileScreen::onTouchBegan(engine::Touch* touch, engine::Event*) {
  if (busy_ || left_)
    return true;
  const Vec2 point = touchPoint(touch);
  if (buttonHit(closeButton, point)) {
    TapSound();
    ScaleInOutEffectOnce(closeButton);
    // Closing drops a typed name or a picked avatar: nothing has been stored up to here.
    backToMenu();
  } else if (buttonHit(continueButton, point)) {
    TapSound();
    ScaleInOutEffectOnce(continueButton);
    save();
  } else if (buttonHit(facebookButton, point)) {
    TapSound();
    ScaleInOutEffectOnce(facebookButton);
    toggleFacebook();
  }
  return true;
}

void ProfileScreen::save() {
  // A blank name would leave the player nameless on every screen: it is not sent.
  const std::string name = trimmed(nameBox->getText());
  if (name.empty()) {
    engine::log("r-> a blank name is not saved");
    nameBox->openKeyboard();
    return;
  }
  busy_ = true;
  checkInternetConnection(engine::RefPtr<engine::Ref>(this), [this, name](bool connected) {
    // Lowered for the returns below and raised again just before the post, so taps are blocked
    // during the check and during the request but not after a failed check.
    busy_ = false;
    if (left_)
      return;
    if (!connected) {
      showNoInternetMessage();
      return;
    }
    const std::string userId = settings().getStringForKey(GameServer::kUserIdKey);
    // The account id is not for the log: only whether there is one.
    engine::log("%s", userId.empty() ? "r-> saving a profile without an account id"
                                     : "r-> saving the profile of a known account");
    // 0 means no avatar was tapped on this visit, so the stored one is sent again. That may be 0
    // too, the value under which the main menu looks for the account's picture.
    if (chosenAvatar_ == 0)
      chosenAvatar_ = settings().getIntegerForKey(GameServer::kAvatarKey);
    // What the answer stores is what was sent, whatever the player changes meanwhile.
    savingName_ = name;
    savingAvatar_ = chosenAvatar_;
    GameServer::Request request =
        GameServer::updateInfo(userId, name, NativeInterface::GetCoins(), savingAvatar_);
    engine::log("%s", bodyForLog(request.body).c_str());
    busy_ = true;
    GameServer::post(this, &ProfileScreen::onHttpRequestCompleted, request);
  });
}

void ProfileScreen::toggleFacebook() {
  busy_ = true;
  checkInternetConnection(engine::RefPtr<engine::Ref>(this), [this](bool connected) {
    busy_ = false;
    if (left_)
      return;
    if (!connected) {
      showNoInternetMessage();
      return;
    }
    if (!NativeInterface::IsFacebookLoggedIn()) {
      // The button's picture does not change yet: the result comes back through onFBLogin, and the
      // picture follows once an account has been stored.
      NativeInterface::LoginToFacebook();
      return;
    }
    // With avatar 1 and an empty Facebook id the main menu falls back to avtar_dp_1.png. The
    // stored name and user id are not touched here.
    settings().setIntegerForKey(GameServer::kAvatarKey, kSignedOutAvatar);
    settings().setStringForKey(GameServer::kFacebookIdKey, "");
    settings().flush();
    NativeInterface::LogoutToFacebook();
    showFacebookState(false);
  });
}

void ProfileScreen::showFacebookState(bool signedIn) {
  facebookButton->setTexture(signedIn ? kLogoutPicture : kLoginPicture);
}

void ProfileScreen::onFBLogin(bool isLogin, const std::string& message) {
  // The host's text may carry the session's token: only its length goes to the log.
  engine::log("onLogin=<%zu characters>", message.size());
  if (!isLogin || left_)
    return;
  // The profile comes back through onFBAPI under the name kProfileRequest.
  GameServer::askForSocialProfile();
}

void ProfileScreen::onFBAPI(const std::string& requestName, const std::string& response) {
  // A profile that arrives during another request or under a popup is dropped, not queued.
  if (requestName != GameServer::kProfileRequest || busy_ || left_ || hasPopup())
    return;
  std::optional<GameServer::Request> request =
      GameServer::facebookJoinFromProfile(response, kFacebookJoinImage, kFacebookJoinCoins);
  // A response that yields no request ends the sign-in here, with nothing sent and busy_ still
  // false.
  if (!request)
    return;
  engine::log("%s", bodyForLog(request->body).c_str());
  busy_ = true;
  GameServer::post(this, &ProfileScreen::onHttpRequestCompleted, *request);
}

void ProfileScreen::onHttpRequestCompleted(engine::HttpClient*, engine::HttpResponse* response) {
  busy_ = false;
  HttpAnswer answer = HttpAnswer::read(response);
  if (left_)
    return;

  if (answer.isUnusable()) {
    // After a failed join no account was stored, so the host's session is ended too; otherwise
    // IsFacebookLoggedIn could report a sign-in while the button still offers one.
    if (answer.tag() == GameServer::kFacebookJoin)
      NativeInterface::LogoutToFacebook();
    showConnectionFailedMessage();
    return;
  }
  if (!answer.isUsable())
    return;

  if (answer.tag() == GameServer::kFacebookJoin) {
    std::optional<GameServer::Account> account = GameServer::readFacebookJoin(answer.object());
    if (!account)
      return;
    // Nothing is stored on this branch: the popup settles which account stays. A missing coin
    // balance is shown as 0.
    if (account->showoption) {
      openAccountChoice(account->fbId, account->userName, account->coin.value_or(0));
      return;
    }
    // The account must be stored before the name box is filled, because the box reads the name
    // back from the store.
    GameServer::storeFacebookAccount(*account);
    showFacebookState(true);
    nameBox->setText(settings().getStringForKey(GameServer::kUserNameKey));
  } else if (answer.tag() == GameServer::kUpdateInfo) {
    std::optional<GameServer::UpdateInfoAnswer> saved = GameServer::readUpdateInfo(answer.object());
    // A refused update keeps the screen open with the player's input, ready for another try.
    if (!saved || !saved->result)
      return;
    GameServer::storeUpdateInfo(*saved, savingName_, savingAvatar_);
    nameBox->closeKeyboard();
    nameBox->setVisible(false);
    backToMenu();
  }
}

void ProfileScreen::openAccountChoice(const std::string& fbId, const std::string& serverName,
                                      int serverCoins) {
  if (hasPopup())
    return;
  engine::RefPtr<AccountSelection> choice = AccountSelection::create();
  if (!choice)
    return;
  // The popup brings its own dimming background.
  addPopup(choice.get());
  choice->setNameCoin(fbId, serverName, settings().getStringForKey(GameServer::kUserNameKey),
                      serverCoins, NativeInterface::GetCoins());
  // The button switches to sign-out here and not when the popup opens, since until the choice is
  // stored neither account has been adopted.
  choice->onNameStored = [this](const std::string& userName) {
    nameBox->setText(userName);
    showFacebookState(true);
  };
}

void ProfileScreen::backToMenu() {
  // The menu is built before anything is given up: if that fails, left_ stays false and the
  // listener stays set, so this screen goes on working.
  engine::RefPtr<engine::Scene> menu = MainScreen::createScene();
  if (!menu) {
    engine::log("r-> no main menu to return to");
    return;
  }
  // Set before the one-second fade, during which touches and server answers could still reach this
  // screen.
  left_ = true;
  NativeInterface::RemoveMyFacebookListener();
  engine::Director::getInstance()->replaceScene(menu.get(), kFadeSeconds);
}
