/*
 * Holds the player between choosing a table and the start of an online match. init() registers the
 * room with Ludo and sends a create, join or new-user request; the answers arrive as listener
 * callbacks. Join messages list the players and fill the opponent slots, and the one naming this
 * player starts the countdown. The start message copies the players into the activeUsers globals
 * and opens the board a second later. The other endings, such as back, no seat or a lost socket,
 * remove the listener and go through leaveForMainMenu().
 */
#include "game/lobby/WaitingRoom.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/SceneHelpers.h"
#include "game/app/SpriteEx.h"
#include "game/bridges/Ludo.h"
#include "game/bridges/MatchMessages.h"
#include "game/bridges/NativeInterface.h"
#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/nodes/ClippingNode.h"
#include "platform/engine/services/MessageBox.h"
#include "platform/engine/services/Random.h"
#include "platform/engine/services/SettingsStore.h"

using engine::Sprite;
using engine::Vec2;

namespace {

constexpr const char* kFont = "phagspab_4.ttf";
constexpr float kFontSize = 30;
// Stands on the name plates until a join message brings the real names.
constexpr const char* kUnknownName = "???";

constexpr Vec2 kPanelPos{384, 640.816f};
constexpr Vec2 kCountdownPos{383.62f, 139.03f};
constexpr Vec2 kCountdownLabelPos{110, 42};
constexpr Vec2 kLocalPlatePos{141.923f, 383.71f};
constexpr Vec2 kLocalFramePos{146.56f, 496.718f};
constexpr float kBackInset = 70;
constexpr float kBackDelay = 0.3f;
constexpr float kBackGrow = 0.1f;

constexpr int kPictureZ = 100;
constexpr int kSlotPlateZ = 1;
constexpr int kAvatarZ = 1;
constexpr float kAnimationFrame = 0.1f;
constexpr int kAnimationFrames = 16;
// Shrinks full-size pictures to the smaller opponent frame of a four-player table; the waiting
// animation and the numbered avatars both use it.
constexpr float kSmallScaleX = 0.73913044f;
constexpr float kSmallScaleY = 0.74358976f;

constexpr int kCountdownStart = 9;
constexpr const char* kCountdownKey = "timerTick";
constexpr const char* kStartKey = "startGame";
constexpr float kStartDelay = 1.0f;

// Opponent frames and plates by table size (2, 3, 4 players); unused places stay off screen.
struct SlotPlaces {
  // Only the first `count` entries of both arrays hold real positions.
  int count;
  Vec2 frames[WaitingRoom::kOpponentSlots];
  Vec2 plates[WaitingRoom::kOpponentSlots];
};
constexpr SlotPlaces kSlotPlaces[3] = {
    {1, {{622.56f, 496.718f}}, {{621.559f, 383.707f}}},
    {2, {{622.77f, 619.038f}, {622.77f, 354.539f}}, {{621.77f, 506.026f}, {621.77f, 241.527f}}},
    {3,
     {{626.206f, 670.429f}, {626.206f, 473.8f}, {626.206f, 277.17f}},
     {{625.459f, 586.08f}, {625.459f, 389.45f}, {625.459f, 192.821f}}},
};

// A format with a single %d ignores the second number. Text beyond 63 characters is cut off to fit
// the buffer.
std::string format(const char* fmt, int a, int b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

std::string settingsText(const char* key) {
  return engine::SettingsStore::shared().getStringForKey(key);
}

engine::Label* centredLabel(engine::Node* parent, const std::string& text) {
  const engine::Size size = parent->getContentSize();
  engine::Label* label =
      createLabelWithTTF(parent, text, kFont, Vec2(size.width / 2, size.height / 2), kFontSize,
                         engine::Color3B::WHITE, engine::kInvalidTag, 1);
  label->setAlignment(engine::TextHAlignment::CENTER, engine::TextVAlignment::CENTER);
  return label;
}

}  // namespace

engine::RefPtr<engine::Scene> WaitingRoom::createScene() {
  return createSceneWith<WaitingRoom>();
}

engine::RefPtr<WaitingRoom> WaitingRoom::create() {
  return engine::createNode<WaitingRoom>();
}

Vec2 WaitingRoom::design(Vec2 designPoint) const {
  return designToWindow(designPoint, winSize.height);
}

bool WaitingRoom::init() {
  if (!ScreenLayer::init())
    return false;
  registerTouchListener();
  // RoomSelection switched input off before connecting and leaves it off when this room takes
  // over.
  Touch_Enable();

  createBackgroundSprite(this, "bg.png", Vec2(winSize.width / 2, winSize.height / 2),
                         engine::kInvalidTag, 0);
  createSprite(this, "player_select_screen.png", design(kPanelPos), engine::kInvalidTag, 0);

  countdownSprite = createSprite(this, "timer.png", design(kCountdownPos), engine::kInvalidTag, 0);
  countdownLabel = createLabelWithTTF(countdownSprite, "", kFont, kCountdownLabelPos, kFontSize,
                                      engine::Color3B::WHITE, engine::kInvalidTag, 0);

  // The local player's place does not depend on the table size, so it is built at once. The
  // opponents' places wait for the first join message.
  localNamePlate =
      createSprite(this, "player_name.png", design(kLocalPlatePos), engine::kInvalidTag, 0);
  localNameLabel = centredLabel(localNamePlate, kUnknownName);
  localAvatarFrame =
      createSprite(this, "player_avtar.png", design(kLocalFramePos), engine::kInvalidTag, 0);

  backButton = createSprite(this, "btn_back.png", Vec2(kBackInset, winSize.height - kBackInset),
                            engine::kInvalidTag, 1);
  growIn(backButton, kBackGrow, kBackDelay, false);

  Ludo* ludo = Ludo::getInstance();
  // Registered before the request goes out, so that its answer finds a listener.
  ludo->setListener(this);
  NativeInterface::ShowLoadingScreen("Loading...");

  const std::string userId = settingsText("userId");
  const std::string userName = settingsText("userName");
  // A private room is named by roomCode, and isRoomCreate tells the creator from a guest. An open
  // table sends no code, only the user, the table size and the fee.
  if (selectedType == kModePrivateRoom) {
    if (isRoomCreate)
      ludo->CreateRoom(userId, userName, roomCode, tableLimit, entryFeeAmount);
    else
      ludo->JoinRoom(userId, userName, roomCode, tableLimit, entryFeeAmount);
  } else {
    ludo->NewUserJoin(userId, userName, tableLimit, entryFeeAmount);
  }
  gamePause = 0;
  return true;
}

// Builds every slot off screen whatever the limit, and placeSlots() then moves in the ones the
// table uses. Slots that already exist are skipped, so later join messages reuse them, and the
// limit of the first message settles whether the small or the full-size artwork is used.
void WaitingRoom::createSlots(int limit) {
  const bool small = limit == 4;
  for (Slot& slot : slots) {
    if (slot.namePlate)
      continue;
    slot.namePlate = createSprite(this, small ? "oponent_name_4p_3.png" : "player_name.png",
                                  kOffScreen, engine::kInvalidTag, kSlotPlateZ);
    slot.nameLabel = centredLabel(slot.namePlate, kUnknownName);
    slot.avatarFrame = createSprite(this, small ? "oponent_avtar_4p_3.png" : "player_avtar.png",
                                    kOffScreen, engine::kInvalidTag, 0);

    // Someone is being looked for: one of three waiting animations plays in the empty frame.
    const int look = engine::Random::shared().uniformInt(1, 3);
    // For look 2 the list runs from 2_avtar_anim_1.png to 2_avtar_anim_16.png; at 0.1 seconds a
    // frame, one round takes 1.6 seconds.
    std::vector<std::string> frames;
    for (int f = 1; f <= kAnimationFrames; ++f)
      frames.push_back(format("%d_avtar_anim_%d.png", look, f));
    const engine::Size frameSize = slot.avatarFrame->getContentSize();
    // A child of the frame, so onNewUserJoin() can end the animation by removing the frame's
    // children.
    Sprite* waiting =
        createSprite(slot.avatarFrame, format("%d_avtar_anim_1.png", look),
                     Vec2(frameSize.width / 2, frameSize.height / 2), engine::kInvalidTag, 0);
    if (small)
      waiting->setScale(kSmallScaleX, kSmallScaleY);
    auto animation = engine::Animation::create(frames, kAnimationFrame);
    waiting->runAction(engine::RepeatForever::create(engine::Animate::create(animation.get())));
  }
}

void WaitingRoom::placeSlots() {
  // PlayerType values 4, 5 and 6 stand for two, three and four players. A value of 5 gives index 1
  // and so places two opponents; anything outside the range leaves the slots off screen.
  const int index = PlayerType - 4;
  if (index < 0 || index > 2)
    return;
  const SlotPlaces& places = kSlotPlaces[index];
  for (int i = 0; i < places.count; ++i) {
    slots[i].avatarFrame->setPosition(design(places.frames[i]));
    slots[i].namePlate->setPosition(design(places.plates[i]));
  }
}

// Image 0 asks for the player's account picture; if that yields no clip, the numbered avatar is
// used instead. The picture becomes a child of the room and not of the frame, so clearing a
// frame's children does not remove it. `at` is taken as it is, so the frame must already be in its
// final place.
engine::Node* WaitingRoom::createPicture(const online::Player& player, Vec2 at, bool opponent) {
  const bool fourPlayers = PlayerType == kFourPlayers;
  if (player.image == 0) {
    // Opponents at a four-player table get the small mask, those at smaller tables the full mask
    // with the reduced pair of numbers. The local player gets the full mask and the larger pair at
    // any table size.
    const bool smallMask = opponent && fourPlayers;
    const bool reduced = opponent && !fourPlayers;
    const AccountPicture picture = addAccountPicture(
        this, player.fbId, smallMask ? "oponent_small_white.png" : "PLAYER_AVTAR_WHITE.png", at,
        reduced ? Vec2(0.51f, 0.58f) : Vec2(0.685f, 0.775f), kPictureZ);
    if (picture.clip)
      return picture.clip;
  }
  Sprite* avatar = createSprite(this, format("avtar_other_%d.png", player.image), at,
                                engine::kInvalidTag, kAvatarZ);
  if (opponent && fourPlayers)
    avatar->setScale(kSmallScaleX, kSmallScaleY);
  return avatar;
}

void WaitingRoom::onNewUserJoin(const char* message) {
  // The bridge has logged the text itself.
  engine::log("r-> onNewUserJoin");
  const std::optional<online::JoinMessage> join = online::readJoinMessage(message);
  if (!join)
    return;
  NativeInterface::DismissLoadingScreen();

  // A table size the server did not give (or gave out of range) is the one this player asked for.
  int limit = join->limit;
  if (limit < 2 || limit > 4)
    limit = std::clamp(tableLimit, 2, 4);
  // Set before the slots are built and filled, because placeSlots() and createPicture() choose
  // their layout by it. createSlots() must also run before placeSlots(), which moves the sprites
  // it made.
  PlayerType = limit + kPlayerTypeOffset;
  createSlots(limit);
  placeSlots();

  const std::string me = settingsText("userId");
  // Counts opponents only, so the player's own entry uses up no slot. In a list of A, this player
  // and B, A takes slot 0 and B slot 1.
  int next = 0;
  for (const online::Player& player : join->details) {
    if (!online::sameUser(player.userId, me)) {
      // Surplus opponents are skipped without ending the loop, because this player's own entry may
      // still follow.
      if (next >= kOpponentSlots)
        continue;
      Slot& slot = slots[next++];
      slot.nameLabel->setString(player.userName);
      slot.avatarFrame->removeAllChildren();
      // Names are written again with each message, but a picture is made once and then stays with
      // its slot.
      if (!slot.picture)
        slot.picture = createPicture(player, slot.avatarFrame->getPosition(), true);
    } else {
      localNameLabel->setString(player.userName);
      if (!localPicture)
        localPicture = createPicture(player, localAvatarFrame->getPosition(), false);
    }
  }

  // Only the message about this player's own arrival starts the clock, so others joining later do
  // not restart it.
  if (online::sameUser(join->userId, me)) {
    // The tag holds the next number to show. With a join time of 3 it starts at 9 - 3 = 6, and 6
    // is also passed as the repeat count.
    countdownLabel->setTag(kCountdownStart - join->time);
    schedule([this](float) { timerTick(); }, kCountdownKey, 1.0f,
             static_cast<unsigned>(kCountdownStart - join->time), 0);
  }
}

// Shows the number kept in the label's tag and stores the next lower one, so the displayed text
// never has to be read back.
void WaitingRoom::timerTick() {
  const int value = countdownLabel->getTag();
  countdownLabel->setString(format("%d", value));
  countdownLabel->setTag(value - 1);
}

void WaitingRoom::onGameStart(const char* message) {
  engine::log("r-> onGameStart");
  // The four lists run in parallel: index i is the same player in each. They are cleared before
  // the message is read, so nobody from an earlier match stays in them.
  activeUsersId.clear();
  activeUsersName.clear();
  activeUsersFbId.clear();
  activeUsersImageId.clear();
  if (const std::optional<online::StartMessage> start = online::readStartMessage(message)) {
    for (const online::Player& player : start->details) {
      activeUsersId.push_back(player.userId);
      activeUsersName.push_back(player.userName);
      activeUsersFbId.push_back(player.fbId);
      activeUsersImageId.push_back(player.image);
    }
  }
  // The board registers a moment later; what the server sends meanwhile (the first turn) is kept
  // for it.
  Ludo::getInstance()->holdUntilNextListener();
  scheduleOnce([this](float) { startGame(); }, kStartDelay, kStartKey);
}

void WaitingRoom::startGame() {
  // On success the socket is left open, since the board carries on with the same connection.
  if (goTo(Destination::OnlineGame))
    return;
  // No board to play on: the match is left rather than kept open behind a room that no longer
  // listens.
  Ludo::getInstance()->removeListener();
  Ludo::getInstance()->SocketDisconnect();
  leaveForMainMenu();
}

// No seat (nobody came, or the request was refused): the server has given back or never taken
// the fee, and says what it now holds; the wallet takes that figure, the player hears why, and
// the room closes the connection and goes back to the main menu.
void WaitingRoom::onNoUserFound(const char* message) {
  engine::log("r-> onNoUserFound");
  const online::NoSeatMessage noSeat = online::readNoSeatMessage(message);
  // The wallet is touched only when the message carries a balance.
  if (noSeat.coin)
    NativeInterface::SetCoins(*noSeat.coin);
  engine::messageBox(noSeat.reason.empty() ? "No players found" : noSeat.reason, "Alert");
  Ludo* ludo = Ludo::getInstance();
  ludo->removeListener();
  ludo->SocketDisconnect();
  leaveForMainMenu();
}

// A win reported while the player is still waiting ends the stay here; its text is not read.
void WaitingRoom::onWinResponse(const char*) {
  Ludo::getInstance()->removeListener();
  leaveForMainMenu();
}

void WaitingRoom::onSocketDisConnect() {
  engine::log("r-> onSocketDisConnect");
  Ludo* ludo = Ludo::getInstance();
  // The connection is already down, so the game is left and the listener removed without a call to
  // SocketDisconnect().
  ludo->LeftGame();
  ludo->removeListener();
  leaveForMainMenu();
}

// Returns true on each path, claiming the touch even when it hits nothing. While a popup is open,
// the back button beneath it does not answer.
bool WaitingRoom::onTouchBegan(engine::Touch* touch, engine::Event*) {
  if (hasPopup())
    return true;
  // The button answers once it has grown to its full size.
  if (backButton->getNumberOfRunningActions() == 0 &&
      backButton->getBoundingBox().containsPoint(touchPoint(touch))) {
    TapSound();
    // Keeps a second tap from leaving twice; leaveForMainMenu() switches input back on if the menu
    // cannot be opened.
    Touch_Disable();
    Ludo* ludo = Ludo::getInstance();
    ludo->SocketDisconnect();
    ludo->removeListener();
    leaveForMainMenu();
  }
  return true;
}

void WaitingRoom::leaveForMainMenu() {
  // The menu switches input back on; while there is none to go to, the room keeps taking taps.
  if (!goTo(Destination::MainMenu))
    Touch_Enable();
}
