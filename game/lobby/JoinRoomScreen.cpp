/*
 * Offers two ways into a private room: joining by a typed code, or tapping the saved code to
 * create that room again. Both pass their choice on in the globals isRoomCreate, roomCode and
 * selectedType, set before the next popup opens, which is ColorSelection for joining and
 * PlayerSelection for creating. The saved code is read from the settings once, in init; after that
 * the label's text is what sharing and re-creating use.
 */
#include "game/lobby/JoinRoomScreen.h"

#include "game/app/GameGlobals.h"
#include "game/app/SceneHelpers.h"
#include "game/bridges/GameServerApi.h"
#include "game/bridges/NativeInterface.h"
#include "game/lobby/ColorSelection.h"
#include "game/lobby/PlayerSelection.h"
#include "game/lobby/PrivateRoom.h"
#include "platform/engine/services/SettingsStore.h"

using engine::Vec2;

namespace {

constexpr Vec2 kPanelPos{384.058f, 544.945f};
constexpr Vec2 kBoxPos{379.372f, 707.264f};
constexpr engine::Size kBoxSize{299, 72};
constexpr int kBoxZOrder = 50;
constexpr float kBoxFontSize = 30;
constexpr Vec2 kJoinPos{384, 598.628f};
constexpr Vec2 kSavedCodePos{316.853f, 320.716f};
constexpr Vec2 kSharePos{554.123f, 328.726f};
constexpr float kCodeFontSize = 40;
constexpr float kFollowUpSeconds = 0.2f;

}  // namespace

engine::RefPtr<engine::Scene> JoinRoomScreen::createScene() {
  return createSceneWith<JoinRoomScreen>();
}

engine::RefPtr<JoinRoomScreen> JoinRoomScreen::create() {
  return engine::createNode<JoinRoomScreen>();
}

bool JoinRoomScreen::init() {
  if (!PopupLayer::init())
    return false;
  panel = createSprite(this, "join_room_screen.png", design(kPanelPos), engine::kInvalidTag, 0);

  auto box = engine::TextBox::create(kBoxSize, "join_room_textbox.png");
  // Without the text box the whole popup fails to build, since onTap and join use codeBox without
  // testing it.
  if (!box)
    return false;
  box->setAnchorPoint(Vec2(0.5f, 0.5f));
  box->setPosition(design(kBoxPos));
  box->setFont("phagspab_4.ttf", kBoxFontSize);
  box->setFontColor(engine::Color3B::WHITE);
  box->setPlaceHolder("Room Code");
  box->setPlaceholderFontColor(engine::Color3B::WHITE);
  box->setMaxLength(kCodeLength);
  addChild(box.get(), kBoxZOrder);
  codeBox = box.get();

  joinButton = createSprite(this, "btn_join_room.png", design(kJoinPos), engine::kInvalidTag, 1);
  // With no room saved this is empty, and so is the label; onTap and share() test for that.
  const std::string saved =
      engine::SettingsStore::shared().getStringForKey(GameServer::kRoomCodeKey);
  savedCodeLabel =
      createLabelWithTTF(this, saved, "phagspab_4.ttf", design(kSavedCodePos), kCodeFontSize,
                         engine::Color3B::WHITE, engine::kInvalidTag, 1);
  savedCodeLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
  shareButton = createSprite(this, "btn_share.png", design(kSharePos), engine::kInvalidTag, 1);
  backButton = privateRooms::addBackButton(this);
  return true;
}

void JoinRoomScreen::onTap(Vec2 point) {
  // Each hit returns, so one tap starts at most one action even where areas overlap; Back is
  // tested first.
  if (hits(backButton, point)) {
    press(backButton);
    codeBox->closeKeyboard();
    close();
    return;
  }
  if (hits(joinButton, point)) {
    press(joinButton);
    join();
    return;
  }
  if (hits(shareButton, point)) {
    press(shareButton);
    share();
    return;
  }
  // The text is tested before the area: without a saved code there is no room to create again, and
  // the tap is ignored.
  if (!savedCodeLabel->getString().empty() && hits(savedCodeLabel, point)) {
    TapSound();
    recreateSavedRoom();
  }
}

void JoinRoomScreen::join() {
  // An empty result stands for a code that cannot be used. The globals are written only after this
  // test, so a rejected entry leaves an earlier roomCode as it was.
  const std::string code = privateRooms::usableCode(codeBox->getText());
  if (code.empty()) {
    privateRooms::showInvalidRoomCode();
    return;
  }
  codeBox->closeKeyboard();
  isRoomCreate = false;
  roomCode = code;
  selectedType = kModePrivateRoom;
  privateRooms::openOver(this, ColorSelection::create(), kFollowUpSeconds, true);
}

void JoinRoomScreen::recreateSavedRoom() {
  codeBox->closeKeyboard();
  // This flag is what separates the two ways, as both store a code in roomCode and select the same
  // mode.
  isRoomCreate = true;
  roomCode = savedCodeLabel->getString();
  selectedType = kModePrivateRoom;
  privateRooms::openOver(this, PlayerSelection::create(), kFollowUpSeconds, true);
}

void JoinRoomScreen::share() {
  const std::string& code = savedCodeLabel->getString();
  // Unlike a tap on the empty label, Share answers a missing code with a message.
  if (code.empty()) {
    privateRooms::showInvalidRoomCode();
    return;
  }
  NativeInterface::ShareImageLudo(code);
}
