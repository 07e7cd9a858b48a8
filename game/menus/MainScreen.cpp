/*
 * Builds the main menu and turns each touch into a popup, a scene change, a host call or a
 * settings change. init lays out the sprites and starts their animations; onTouchBegan tests the
 * buttons in a fixed order and acts on the first that accepts the touch. The two server modes run
 * through goOnline, enterOnline and, without a stored user id, a registration answered in
 * onHttpRequestCompleted; openOnlinePopup then picks the popup from selectedType.
 * waitingForServer_ is raised at the start of that path and has to be lowered at each of its ends,
 * because touches do nothing while it is set.
 */
#include "game/menus/MainScreen.h"

#include <cstdio>

#include "game/app/GameConfig.h"
#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/SceneHelpers.h"
#include "game/bridges/GameServerApi.h"
#include "game/bridges/HttpRequests.h"
#include "game/bridges/NativeInterface.h"
#include "game/lobby/PlayWithFriend.h"
#include "game/lobby/PlayerSelection.h"
#include "game/local/LocalPlayerSelection.h"
#include "game/menus/ProfileScreen.h"
#include "game/services/FourtuneWheel.h"
#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/nodes/ClippingNode.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/Audio.h"
#include "platform/engine/services/SettingsStore.h"

using engine::DelayTime;
using engine::EaseBackOut;
using engine::MoveBy;
using engine::MoveTo;
using engine::RepeatForever;
using engine::RotateBy;
using engine::ScaleTo;
using engine::Sequence;
using engine::SettingsStore;
using engine::Sprite;
using engine::Vec2;

namespace {

constexpr const char* kFont = "phagspab_4.ttf";
constexpr const char* kSoundOn = "btn_sound_on.png";
constexpr const char* kSoundOff = "btn_sound_off.png";
constexpr float kCoinFontSize = 40;
constexpr float kNameFontSize = 30;
constexpr Vec2 kCoinLabelPos{120, 38};
constexpr float kFacebookPictureScale = 0.465f;
// Puts the player's picture above pictureFrame and the other sprites of this screen, which are
// added at z 0.
constexpr int kPictureZ = 100;
constexpr float kBottomRowY = 130;

// Wait, dip or swell to `scale`, come back, wait: for ever.
void breathe(engine::Node* node, float before, float scale, float out, float back, float after) {
  // The way back goes to scale 1, not to the scale the node had before, so the node should rest at
  // 1. The repeat does not end by itself and counts as one running action, which readyButton
  // relies on.
  node->runAction(RepeatForever::create(
      Sequence::create({DelayTime::create(before), ScaleTo::create(out, scale),
                        ScaleTo::create(back, 1.0f), DelayTime::create(after)})));
}

// Starts `offset` away from its place and slides in with an overshoot.
void slideIn(engine::Node* node, float offsetX, float seconds) {
  // The present position is the destination, so the node must be placed before this call; a second
  // call during the slide would take a halfway point as its place.
  const Vec2 place = node->getPosition();
  node->setPosition(place.x + offsetX, place.y);
  node->runAction(EaseBackOut::create(MoveTo::create(seconds, place)));
}

// A breathing button answers only when its breathing is all it runs: its slide-in has ended
// and no tap pulse is under way.
bool readyButton(const engine::Node* node) {
  // During the slide the count is 2 and it falls to 1 when the slide ends. A button without
  // breathing would rest at 0 and be refused, so each button tested here needs a breathe call in
  // init.
  return node->getNumberOfRunningActions() == 1;
}

// The pattern must hold exactly one int conversion such as %d. Text beyond 63 characters is cut,
// since the buffer also holds the terminator.
std::string format(const char* fmt, int value) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, value);
  return text;
}

}  // namespace

engine::RefPtr<engine::Scene> MainScreen::createScene() {
  return createSceneWith<MainScreen>();
}

engine::RefPtr<MainScreen> MainScreen::create() {
  return engine::createNode<MainScreen>();
}

bool MainScreen::init() {
  if (!ScreenLayer::init())
    return false;
  const float w = winSize.width;
  const float h = winSize.height;
  // I5Height is added both to positions measured from the top and to the bottom row. The four mode
  // buttons are placed from the screen's centre and do not move with it.
  const float top = h + I5Height;

  NativeInterface::DismissLoadingScreen();
  registerTouchListener();
  // The lobby switches input off while it waits for the host; coming back here turns it on.
  Touch_Enable();
  // This runs for each menu built, not just at launch: returning from the profile screen builds a
  // new menu and comes through here again.
  NativeInterface::DeleteSavedData();

  createBackgroundSprite(this, "bg.png", Vec2(w / 2, h / 2), engine::kInvalidTag, 0);
  Sprite* topBar = createSprite(
      this, "home_top.png", Vec2(w / 2, engine::Director::getInstance()->getVisibleSize().height),
      engine::kInvalidTag, 0);
  // Anchored at its top edge, the bar hangs down from the top of the visible area whatever the
  // height of its picture.
  topBar->setAnchorPoint(Vec2(0.5f, 1));

  Sprite* title =
      createSprite(this, "title.png", Vec2(w / 2, top - 279.734f), engine::kInvalidTag, 0);
  title->runAction(RepeatForever::create(
      Sequence::create({ScaleTo::create(5, 1.1f), ScaleTo::create(5, 1.0f)})));
  // Runs beside the scaling. The four moves cancel out, so the title is back at its place every 20
  // seconds and does not creep away.
  title->runAction(RepeatForever::create(
      Sequence::create({MoveBy::create(5, Vec2(10, 0)), MoveBy::create(5, Vec2(-10, 0)),
                        MoveBy::create(5, Vec2(0, 10)), MoveBy::create(5, Vec2(0, -10))})));

  Sprite* wheelDecoration =
      createSprite(this, "btn_wheel2.png", Vec2(73.804f, top - 43.717f), engine::kInvalidTag, 0);
  wheelDecoration->runAction(RotateBy::create(10, 360));
  wheelEntry =
      createSprite(this, "currency.png", Vec2(73.804f, top - 42.649f), engine::kInvalidTag, 0);
  // Shares its spot with wheelEntry, so one of the two is shown at a time: the check near the end
  // of init sets the first state, openWheel changes it.
  comeTomorrowSign =
      createSprite(this, "come_tomarrow.png", Vec2(73.073f, top - 45.098f), engine::kInvalidTag, 0);
  comeTomorrowSign->setVisible(false);

  coinBar = createSprite(this, "coins.png", Vec2(651.18f, top - 45.757f), engine::kInvalidTag, 0);
  coinLabel =
      createLabelWithTTF(coinBar, format("%d", NativeInterface::GetCoins()), kFont, kCoinLabelPos,
                         kCoinFontSize, engine::Color3B::WHITE, engine::kInvalidTag, 0);
  // Anchored at the right edge: a longer number grows to the left and its last digit stays at x
  // 120 of the bar.
  coinLabel->setAnchorPoint(Vec2(1, 0.5f));

  computerButton =
      createSprite(this, "btn_vs_comp.png", Vec2(w / 2 - 170, h / 2 + 163), engine::kInvalidTag, 0);
  localButton = createSprite(this, "btn_local_multi.png", Vec2(w / 2 + 170, h / 2 + 163),
                             engine::kInvalidTag, 0);
  onlineButton = createSprite(this, "btn_online_multi.png", Vec2(w / 2 - 170, h / 2 - 163),
                              engine::kInvalidTag, 0);
  friendsButton = createSprite(this, "btn_multi_with_frnd.png", Vec2(w / 2 + 170, h / 2 - 163),
                               engine::kInvalidTag, 0);

  // The picture follows isMusic as it stands now, so restoreSoundSwitch has to run before a menu
  // is built for the stored choice to show.
  soundButton = createSprite(this, isMusic ? kSoundOn : kSoundOff,
                             Vec2(141.593f, I5Height + kBottomRowY), engine::kInvalidTag, 0);
  shareButton = createSprite(this, "btn_share.png", Vec2(262.795f, I5Height + kBottomRowY),
                             engine::kInvalidTag, 0);
  rateButton = createSprite(this, "btn_rate.png", Vec2(383.998f, I5Height + kBottomRowY),
                            engine::kInvalidTag, 0);
  moreGamesButton = createSprite(this, "btn_more_apps.png", Vec2(626.404f, I5Height + kBottomRowY),
                                 engine::kInvalidTag, 0);

  pictureFrame =
      createSprite(this, "player_pic.png", Vec2(w / 2, top - 91.426f), engine::kInvalidTag, 0);
  // Read once: update refreshes the coins but not the name. A name saved on the profile screen
  // appears because that screen returns to a newly built menu.
  nameLabel = createLabelWithTTF(
      this, SettingsStore::shared().getStringForKey(GameServer::kUserNameKey), kFont,
      Vec2(w / 2, top - 30), kNameFontSize, engine::Color3B::WHITE, engine::kInvalidTag, 0);

  // The left column comes from the left and the right one from the right. Each button refuses taps
  // until its own slide ends, so computerButton answers first, after 0.5 seconds, and
  // friendsButton last, after 0.8.
  slideIn(computerButton, -w, 0.5f);
  slideIn(localButton, w, 0.6f);
  slideIn(onlineButton, -w, 0.7f);
  slideIn(friendsButton, w, 0.8f);
  // Each row adds up to the same period, for example 2 + 0.1 + 0.2 + 3 = 5.3 and 2.3 + 0.1 + 0.2 +
  // 2.7 = 5.3 seconds. Keep the sums equal when changing a delay, or the buttons drift out of
  // their staggered order.
  breathe(computerButton, 2, 0.95f, 0.1f, 0.2f, 3);
  breathe(localButton, 2.1f, 0.95f, 0.1f, 0.2f, 2.9f);
  breathe(friendsButton, 2.2f, 0.95f, 0.1f, 0.2f, 2.8f);
  breathe(onlineButton, 2.3f, 0.95f, 0.1f, 0.2f, 2.7f);

  // The same rule with a period of 5.25 seconds: 2 + 0.1 + 0.05 + 3.1 and 2.4 + 0.1 + 0.05 + 2.7.
  breathe(soundButton, 2, 1.2f, 0.1f, 0.05f, 3.1f);
  breathe(shareButton, 2.1f, 1.2f, 0.1f, 0.05f, 3);
  breathe(rateButton, 2.2f, 1.2f, 0.1f, 0.05f, 2.9f);
  breathe(moreGamesButton, 2.4f, 1.2f, 0.1f, 0.05f, 2.7f);

  if (FourtuneWheel::wasOpenedToday()) {
    wheelEntry->setVisible(false);
    comeTomorrowSign->setVisible(true);
  } else {
    wheelEntry->runAction(RepeatForever::create(
        Sequence::create({ScaleTo::create(1, 1.3f), ScaleTo::create(1, 1.0f)})));
  }

  addPicture();
  scheduleUpdate();
  return true;
}

void MainScreen::addPicture() {
  SettingsStore& store = SettingsStore::shared();
  // Avatar 0 together with a Facebook id selects the account's picture. A store without the key
  // reads as 1, which gives avtar_dp_1.png.
  const int avatar = store.getIntegerForKey(GameServer::kAvatarKey, 1);
  const std::string facebookId = store.getStringForKey(GameServer::kFacebookIdKey);
  const Vec2 place(winSize.width / 2, winSize.height - 91.426f + I5Height);

  if (avatar == 0 && !facebookId.empty()) {
    // The id is an account identifier: the log line shows the address without it.
    const std::string query = "/picture?width=200&height=200";
    engine::log("url =%s", (GameConfig::pictureHost() + "/<hidden>" + query).c_str());
    const AccountPicture account =
        addAccountPicture(this, facebookId, "white.png", place,
                          Vec2(kFacebookPictureScale, kFacebookPictureScale), kPictureZ);
    // Without an account picture the code falls through to the local one, which for avatar 0 means
    // avtar_dp_0.png.
    if (account.picture) {
      picture = account.picture;
      return;
    }
  }
  auto sprite = SpriteEx::create();
  if (!sprite)
    return;
  // The local RefPtr keeps the sprite alive until addChild; after that the plain pointer depends
  // on the sprite staying a child of this menu.
  picture = sprite.get();
  picture->setPosition(place);
  picture->setTexture(format("avtar_dp_%d.png", avatar));
  addChild(picture, kPictureZ);
}

void MainScreen::update(float) {
  // scheduleUpdate in init makes this run every frame, so a balance changed by a popup shows up
  // without any notification.
  if (coinLabel)
    coinLabel->setString(format("%d", NativeInterface::GetCoins()));
}

bool MainScreen::onTouchBegan(engine::Touch* touch, engine::Event*) {
  if (hasPopup() || waitingForServer_)
    return true;
  const Vec2 point = touchPoint(touch);

  if (buttonHit(wheelEntry, point)) {
    TapSound();
    // While the sign is shown a tap still sounds and is used up, but opens nothing.
    if (!comeTomorrowSign->isVisible())
      openWheel();
    return true;
  }
  for (Sprite* button : {computerButton, localButton, onlineButton, friendsButton}) {
    if (!buttonHit(button, point) || !readyButton(button))
      continue;
    TapSound();
    // The pulse raises the button's action count, so a quick second tap fails readyButton until it
    // has ended.
    ScaleInOutEffectOnce(button);
    if (button == computerButton) {
      selectedType = kModeComputer;
      WhichPlayerTurn = 0;
      GameType = kGameComputer;
      openMenuPopup(PlayerSelection::create());
    } else if (button == localButton) {
      SelectedPlayer = 0;
      // These globals outlast the menu: whatever an earlier game left in the four slots is wiped
      // before the popup opens.
      for (int i = 0; i < 4; ++i) {
        nameForRemove[i].clear();
        colorForRemove[i] = 0;
        RamovePlayer[i] = false;
      }
      selectedType = kModePassAndPlay;
      GameType = kGamePassAndPlay;
      WhichPlayerTurn = 0;
      openMenuPopup(LocalPlayerSelection::create());
    } else {
      // Set before the asynchronous path starts, because openOnlinePopup reads it after the
      // server's answer to tell a private room from an online game.
      selectedType = button == onlineButton ? kModeOnline : kModePrivateRoom;
      goOnline();
    }
    return true;
  }
  // The frame does not breathe, so its resting count is 0 where readyButton would demand 1.
  if (buttonHit(pictureFrame, point) && pictureFrame->getNumberOfRunningActions() == 0) {
    TapSound();
    ScaleInOutEffectOnce(pictureFrame);
    if (auto profile = ProfileScreen::createScene())
      engine::Director::getInstance()->replaceScene(profile.get(), 1.0f);
    return true;
  }
  for (Sprite* button : {shareButton, rateButton, moreGamesButton, soundButton}) {
    if (!buttonHit(button, point) || !readyButton(button))
      continue;
    TapSound();
    ScaleInOutEffectOnce(button);
    if (button == shareButton) {
      NativeInterface::ShareImageLudo("");
    } else if (button == rateButton) {
      NativeInterface::RequestReview();
    } else if (button == moreGamesButton) {
      NativeInterface::OpenURL(GameConfig::storeUrl());
    } else {
      toggleSound();
    }
    return true;
  }
  return true;
}

void MainScreen::openWheel() {
  wheelEntry->setVisible(false);
  comeTomorrowSign->setVisible(true);
  // Opening spends today's key; a wheel that could not be built spends nothing.
  if (!FourtuneWheel::openOver(this)) {
    wheelEntry->setVisible(true);
    comeTomorrowSign->setVisible(false);
  }
}

void MainScreen::toggleSound() {
  // Muting sets the effects volume to 0 instead of blocking playback, so code that plays an effect
  // need not test isMusic. The flush keeps the choice from depending on a later save.
  isMusic = !isMusic;
  soundButton->setTexture(isMusic ? kSoundOn : kSoundOff);
  engine::Audio::shared().setEffectsVolume(isMusic ? 1.0f : 0.0f);
  engine::SettingsStore& store = engine::SettingsStore::shared();
  store.setBoolForKey(kSoundSwitchKey, isMusic);
  store.flush();
}

void MainScreen::restoreSoundSwitch() {
  isMusic = engine::SettingsStore::shared().getBoolForKey(kSoundSwitchKey, true);
  engine::Audio::shared().setEffectsVolume(isMusic ? 1.0f : 0.0f);
}

void MainScreen::goOnline() {
  waitingForServer_ = true;
  // The callback captures a plain this and may run after the menu was replaced; the counted
  // reference goes along for that reason, and enterOnline tests isRunning.
  checkInternetConnection(engine::RefPtr<engine::Ref>(this), [this](bool connected) {
    if (!connected) {
      waitingForServer_ = false;
      showNoInternetMessage();
      return;
    }
    enterOnline();
  });
}

void MainScreen::enterOnline() {
  if (!isRunning()) {
    waitingForServer_ = false;  // the menu was left while the check ran
    return;
  }
  SettingsStore& store = SettingsStore::shared();
  if (!store.getStringForKey(GameServer::kUserIdKey).empty()) {
    waitingForServer_ = false;
    openOnlinePopup();
    return;
  }
  // The server does not know this guest yet: register first, then go on.
  const GameServer::Request request = GameServer::guestJoin(
      store.getStringForKey(GameServer::kUserNameKey),
      store.getIntegerForKey(GameServer::kAvatarKey), NativeInterface::GetCoins());
  engine::log("r-> %s", bodyForLog(request.body).c_str());
  // waitingForServer_ stays true here: onHttpRequestCompleted lowers it.
  GameServer::post(this, &MainScreen::onHttpRequestCompleted, request);
}

void MainScreen::onHttpRequestCompleted(engine::HttpClient*, engine::HttpResponse* response) {
  // Lowered before any return, so that no kind of answer leaves the menu deaf to taps.
  waitingForServer_ = false;
  const HttpAnswer answer = HttpAnswer::read(response);
  if (answer.isUnusable()) {
    showConnectionFailedMessage();
    return;
  }
  // An answer can be neither unusable nor usable; that case, like a foreign tag, ends without a
  // message.
  if (!answer.isUsable() || answer.tag() != GameServer::kGuestJoin)
    return;
  const std::optional<GameServer::Account> account = GameServer::readGuestJoin(answer.object());
  // A rejected answer stores nothing and opens nothing. The next tap starts again at the
  // connectivity check.
  if (!account) {
    engine::log("r-> guestJoin answer skipped");
    return;
  }
  GameServer::storeGuestAccount(*account);
  openOnlinePopup();
}

void MainScreen::openOnlinePopup() {
  // Nothing to open over a menu that has been left, or over a popup that opened meanwhile.
  if (!isRunning() || hasPopup())
    return;
  if (selectedType == kModePrivateRoom) {
    openMenuPopup(PlayWithFriend::create());
    return;
  }
  openMenuPopup(PlayerSelection::create());
}

void MainScreen::openMenuPopup(const engine::RefPtr<ScreenLayer>& popup) {
  // Callers pass the result of create directly, so a popup that could not be built arrives as null
  // and leaves the menu unchanged.
  if (!popup)
    return;
  openGrowingPopup(popup.get());
}
