/*
 * Takes a tapped table through a coin check, an internet check and the opening of the socket, and
 * charges the fee only after the waiting room has been entered. The popup registers itself with
 * Ludo, and the socket's answers come back through that registration. checking_ and connecting_
 * hold off further table taps while an answer is due, and closed_ stops a late internet answer
 * from going on. The chosen fee stays in the global entryFeeAmount, which WaitingRoom sends along
 * with its request.
 */
#include "game/lobby/RoomSelection.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/SceneHelpers.h"
#include "game/bridges/HttpRequests.h"
#include "game/bridges/Ludo.h"
#include "game/bridges/NativeInterface.h"
#include "game/lobby/SocketAnswer.h"
#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/MessageBox.h"

using engine::Vec2;

// Three rows of three from the top down, so index 3 is table 4, at the left of the middle row.
const Vec2 RoomSelection::kTablePositions[kTables] = {
    {210.948f, 636.311f}, {383.87f, 636.311f},  {557.11f, 641.297f},
    {210.869f, 469.981f}, {383.791f, 469.981f}, {557.091f, 469.981f},
    {210.869f, 303.565f}, {383.791f, 303.565f}, {557.091f, 303.565f}};

namespace {

constexpr Vec2 kPanelPos{384, 491.495f};
constexpr Vec2 kLabelPos{85, 120};
constexpr float kLabelWidth = 60;
constexpr float kLabelSize = 20;

}  // namespace

engine::RefPtr<engine::Scene> RoomSelection::createScene() {
  return createSceneWith<RoomSelection>();
}

engine::RefPtr<RoomSelection> RoomSelection::create() {
  return engine::createNode<RoomSelection>();
}

bool RoomSelection::init() {
  if (!PopupLayer::init())
    return false;
  // The colour popup switched input off on its way here.
  Touch_Enable();
  panel = createSprite(this, "select_room_screen.png", design(kPanelPos), engine::kInvalidTag, 0);
  backButton =
      createSprite(this, "btn_back.png", Vec2(70, winSize.height - 70), engine::kInvalidTag, 1);
  // It answers once it has grown to its full size.
  growIn(backButton, 0.1f, 0.3f, false);
  // The label shows what the whole table plays for: the fee times the number of players.
  const int players = std::clamp(PlayerType - kPlayerTypeOffset, 2, 4);
  for (int i = 0; i < kTables; ++i) {
    const int k = i + 1;
    char picture[32];
    std::snprintf(picture, sizeof picture, "btn_entry_%d.png", k);
    tableButtons[i] =
        createSprite(this, picture, design(kTablePositions[i]), engine::kInvalidTag, 1);
    // entryFee is indexed by the table number, hence k and not i. With a fee of 100 and three
    // players the label would read 300.
    engine::Label* label =
        createLabelWithTTF(tableButtons[i], std::to_string(entryFee[k] * players), "phagspab_4.ttf",
                           kLabelPos, kLabelSize, engine::Color3B::WHITE, engine::kInvalidTag, 1);
    // Anchored at its left edge with a fixed width, so the centred number keeps its middle at the
    // same spot however many digits it has.
    label->setAnchorPoint(Vec2(0, 0.5f));
    label->setDimensions(engine::Size(kLabelWidth, 0));
    label->setAlignment(engine::TextHAlignment::CENTER);
    tableLabels[i] = label;
  }
  Ludo::getInstance()->setListener(this);
  return true;
}

void RoomSelection::onTap(Vec2 point) {
  for (int i = 0; i < kTables; ++i) {
    if (tableButtons[i]->getBoundingBox().containsPoint(point)) {
      chooseTable(i + 1);
      return;
    }
  }
  if (hits(backButton, point)) {
    TapSound();
    closed_ = true;
    // Unregistered before closing, so that a socket answer does not reach a popup on its way out.
    Ludo::getInstance()->removeListener();
    close();
  }
}

void RoomSelection::chooseTable(int table) {
  if (checking_ || connecting_)
    return;
  TapSound();
  ScaleInOutEffectOnce(tableButtons[table - 1]);
  entryFeeAmount = entryFee[table];
  if (NativeInterface::GetCoins() < entryFeeAmount) {
    engine::messageBox("You have not enough coin to play on this table", "Alert");
    return;
  }
  checking_ = true;
  // The callback holds a reference, which keeps the popup alive until the check answers, even if
  // it has been closed meanwhile.
  engine::RefPtr<RoomSelection> self(this);
  checkInternetConnection(self, [self](bool connected) {
    // Cleared before the early returns, so that the tables answer again after a failed check.
    self->checking_ = false;
    if (self->closed_ || !self->isRunning())
      return;
    if (!connected) {
      showNoInternetMessage();
      return;
    }
    // Input stays off while the socket opens. acceptSocketConnection() switches it back on after a
    // refusal, and the handlers below do so when navigation fails.
    self->Touch_Disable();
    self->connecting_ = true;
    // Listening again after a failed attempt emptied the registration.
    Ludo::getInstance()->setListener(self.get());
    // Called last: acceptSocketConnection() ignores an answer that arrives while connecting_ is
    // false.
    Ludo::getInstance()->SocketConnection();
  });
}

void RoomSelection::onSocketConnection(const char* message) {
  // A failed connection charges nothing.
  if (!acceptSocketConnection(*this, message, connecting_, "table selection"))
    return;
  // Charged once, and only when the waiting room really takes over.
  if (goTo(Destination::WaitingRoom, 1)) {
    NativeInterface::DeductCoins(entryFeeAmount);
    return;
  }
  // The waiting room could not be entered, so the open socket is given up and no coins are taken.
  // The listener is set again because acceptSocketConnection() removed it.
  Ludo::getInstance()->SocketDisconnect();
  Ludo::getInstance()->setListener(this);
  Touch_Enable();
}

void RoomSelection::onSocketDisConnect() {
  // Cleared so that the tables can be tapped again if the main menu cannot be reached;
  // chooseTable() then registers the listener anew.
  connecting_ = false;
  Ludo::getInstance()->LeftGame();
  Ludo::getInstance()->removeListener();
  if (!goTo(Destination::MainMenu))
    Touch_Enable();
}
