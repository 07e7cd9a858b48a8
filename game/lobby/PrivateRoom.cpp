/*
 * Asks the game server for a room code on opening, then shows, shares and plays with that code
 * once it has arrived. init() posts the request and empties the global roomCode;
 * onHttpRequestCompleted() stores the answer and fills in the label. Until then play() and share()
 * find roomCode empty and show the invalid-code message. With a code, play() marks the session as
 * a private room being created and opens PlayerSelection on top. The privateRooms helpers are also
 * used by the screen that opens this popup.
 */
#include "game/lobby/PrivateRoom.h"

#include <optional>

#include "game/app/GameGlobals.h"
#include "game/app/SceneHelpers.h"
#include "game/bridges/GameServerApi.h"
#include "game/bridges/HttpRequests.h"
#include "game/bridges/NativeInterface.h"
#include "game/lobby/PlayerSelection.h"
#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/MessageBox.h"
#include "platform/engine/services/SettingsStore.h"

using engine::Vec2;

namespace {

constexpr Vec2 kPanelPos{384.058f, 544.945f};
constexpr Vec2 kCodePos{384, 726.326f};
constexpr Vec2 kSharePos{384, 548.598f};
constexpr Vec2 kPlayPos{384, 419.596f};
constexpr float kCodeFontSize = 40;
constexpr float kFollowUpSeconds = 0.2f;

}  // namespace

namespace privateRooms {

// Placed 70 units in from the left and top edges, at z-order 60 so that it lies above the panels
// and buttons. It waits 0.3 seconds and then grows for 0.1, so it appears once a popup with a
// 0.3-second opening has settled.
engine::Sprite* addBackButton(ScreenLayer* popup) {
  const engine::Size size = engine::Director::getInstance()->getWinSize();
  engine::Sprite* back =
      createSprite(popup, "btn_back.png", Vec2(70, size.height - 70), engine::kInvalidTag, 60);
  growIn(back, 0.1f, 0.3f, false);
  return back;
}

void openOver(ScreenLayer* popup, const engine::RefPtr<ScreenLayer>& next, float seconds,
              bool backOut) {
  // With either side null nothing opens and the current popup stays as it is.
  if (!popup || !next)
    return;
  popup->openPopup(next.get());
  growIn(next.get(), seconds, 0, backOut);
}

// Only the ends are trimmed; blanks inside the code stay. For two spaces, "AB 12" and a newline,
// the first kept index is 2 and the last is 6, so 6 - 2 + 1 = 5 characters are returned.
std::string usableCode(const std::string& text) {
  constexpr const char* kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

void showInvalidRoomCode() {
  engine::messageBox("Invalid Room Code", "Error");
}

}  // namespace privateRooms

engine::RefPtr<engine::Scene> PrivateRoom::createScene() {
  return createSceneWith<PrivateRoom>();
}

engine::RefPtr<PrivateRoom> PrivateRoom::create() {
  return engine::createNode<PrivateRoom>();
}

bool PrivateRoom::init() {
  if (!PopupLayer::init())
    return false;
  panel = createSprite(this, "private_room_screen.png", design(kPanelPos), engine::kInvalidTag, 0);

  const GameServer::Request request = GameServer::createRoomCode(
      engine::SettingsStore::shared().getStringForKey(GameServer::kUserIdKey));
  engine::log("r-> %s", bodyForLog(request.body).c_str());
  GameServer::post(this, &PrivateRoom::onHttpRequestCompleted, request);
  // The code of an earlier room must not be shown, shared or played as if it were the new one.
  // While this is empty, play() and share() refuse.
  roomCode = "";

  codeLabel = createLabelWithTTF(this, roomCode, "phagspab_4.ttf", design(kCodePos), kCodeFontSize,
                                 engine::Color3B::WHITE, engine::kInvalidTag, 1);
  codeLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
  shareButton = createSprite(this, "share_room.png", design(kSharePos), engine::kInvalidTag, 1);
  playButton = createSprite(this, "btn_join_room.png", design(kPlayPos), engine::kInvalidTag, 1);
  backButton = privateRooms::addBackButton(this);
  return true;
}

void PrivateRoom::onHttpRequestCompleted(engine::HttpClient*, engine::HttpResponse* response) {
  const HttpAnswer answer = HttpAnswer::read(response);
  if (answer.kind() == HttpAnswer::Kind::Missing)
    return;
  // A popup that was closed before its code arrived must not hand that code to the room being
  // set up now (reopening asks for a new one).
  if (!isRunning()) {
    engine::log("r-> room code answer for a closed popup dropped");
    return;
  }
  if (answer.isUnusable()) {
    showConnectionFailedMessage();
    return;
  }
  // Only an answer tagged for the code request may go on to be read as one.
  if (!answer.isUsable() || answer.tag() != GameServer::kCreateRoomCode)
    return;
  std::optional<GameServer::RoomCodeAnswer> code = GameServer::readCreateRoomCode(answer.object());
  if (!code) {
    engine::log("r-> createRoomCode answer skipped");
    return;
  }
  // A refusal by the server leaves roomCode empty, so the buttons keep showing the invalid-code
  // message.
  if (!code->result)
    return;
  // Trimmed before it is stored, because the stored text is what the player sees, shares and later
  // sends to create the room.
  code->code = privateRooms::usableCode(code->code);
  if (code->code.empty()) {
    // Keeps the code saved from an earlier room rather than replacing it by nothing.
    engine::log("r-> createRoomCode answer without a code");
    return;
  }
  // Storing comes first: the label is filled from the global roomCode, not from the local answer.
  GameServer::storeRoomCode(*code);
  codeLabel->setString(roomCode);
}

void PrivateRoom::onTap(Vec2 point) {
  if (hits(backButton, point)) {
    press(backButton);
    close();
    return;
  }
  if (hits(playButton, point)) {
    press(playButton);
    play();
    return;
  }
  if (hits(shareButton, point)) {
    press(shareButton);
    share();
  }
}

void PrivateRoom::play() {
  // Without a code the room could not be found by anyone: wait for the server's answer.
  if (roomCode.empty()) {
    privateRooms::showInvalidRoomCode();
    return;
  }
  // WaitingRoom reads both globals later, to choose CreateRoom over JoinRoom and over an open
  // table.
  isRoomCreate = true;
  selectedType = kModePrivateRoom;
  privateRooms::openOver(this, PlayerSelection::create(), kFollowUpSeconds, true);
}

void PrivateRoom::share() {
  if (roomCode.empty()) {
    privateRooms::showInvalidRoomCode();
    return;
  }
  NativeInterface::ShareImageLudo(roomCode);
}
