/*
 * Shows four colour markers with Play and Back and records the choice in selectedColor. Play
 * switches input off and then branches on selectedType. The private room branch checks coins and
 * network, sets connecting_, asks the host to connect and waits for onSocketConnection or
 * onSocketDisConnect. Where a next screen cannot be built, input is switched on again so that the
 * player is not stuck here.
 */
#include "game/lobby/ColorSelection.h"

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/SceneHelpers.h"
#include "game/bridges/HttpRequests.h"
#include "game/bridges/Ludo.h"
#include "game/bridges/NativeInterface.h"
#include "game/lobby/RoomSelection.h"
#include "game/lobby/SocketAnswer.h"
#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/MessageBox.h"

using engine::Vec2;

namespace {

constexpr float kMarkerX[4] = {183, 287, 390, 494};
constexpr float kMarkerY = 274;
constexpr Vec2 kPlayPos{384, 357.683f};
constexpr int kPrivateRoomFee = 100;

}  // namespace

engine::RefPtr<engine::Scene> ColorSelection::createScene() {
  return createSceneWith<ColorSelection>();
}

engine::RefPtr<ColorSelection> ColorSelection::create() {
  return engine::createNode<ColorSelection>();
}

bool ColorSelection::init() {
  if (!PopupLayer::init())
    return false;
  panel = createSprite(this, "select_colors_screen.png",
                       Vec2(winSize.width / 2, winSize.height / 2), engine::kInvalidTag, 0);
  for (int i = 0; i < 4; ++i) {
    markers[i] = createSprite(panel, "btn_select_1.png", Vec2(kMarkerX[i], kMarkerY),
                              engine::kInvalidTag, 1);
    markers[i]->setVisible(i == 0);
  }
  // Must agree with the one visible marker, because Play can be pressed before any colour has been
  // tapped.
  selectedColor = 0;
  playButton = createSprite(this, "btn_play.png", design(kPlayPos), engine::kInvalidTag, 1);
  backButton =
      createSprite(this, "btn_back.png", Vec2(70, winSize.height - 70), engine::kInvalidTag, 1);
  // It answers once it has grown to its full size.
  growIn(backButton, 0.1f, 0.3f, false);
  Ludo::getInstance()->setListener(this);
  return true;
}

void ColorSelection::onTap(Vec2 point) {
  // Hidden markers are tested too: three of the four are invisible at any time, and tapping one of
  // those is how the colour changes.
  for (int i = 0; i < 4; ++i) {
    if (!buttonHit(markers[i], this, point))
      continue;
    TapSound();
    for (int j = 0; j < 4; ++j)
      markers[j]->setVisible(j == i);
    ScaleInOutEffectOnce(markers[i]);
    selectedColor = i;
  }
  if (hits(playButton, point)) {
    press(playButton);
    play();
    return;
  }
  if (hits(backButton, point)) {
    TapSound();
    Ludo::getInstance()->removeListener();
    close();
  }
}

void ColorSelection::play() {
  // Off until the next screen is built, or until the way on turns out to be closed.
  Touch_Disable();
  switch (selectedType) {
    case kModeComputer: {
      // Unregistered before the scene changes, so that no match message reaches a popup on its way
      // out. If the game screen cannot be built, the registration is restored below.
      Ludo::getInstance()->removeListener();
      if (!goTo(Destination::LocalGame)) {
        engine::log("r-> local game screen could not be built");
        Ludo::getInstance()->setListener(this);
        Touch_Enable();
      }
      return;
    }
    case kModeOnline:
      if (engine::Node* below = getParent()) {
        if (auto tables = RoomSelection::create()) {
          // Added to the parent rather than to this popup, so that the table choice outlives the
          // removal of this node on the next line.
          below->addChild(tables.get(), kPopupZOrder, kPopupTag);
          runAction(engine::RemoveSelf::create());
          return;
        }
      }
      // No table popup to hand over to: the player can still choose again.
      Touch_Enable();
      return;
    case kModePrivateRoom:
      openPrivateRoomConnection();
      return;
    default:
      engine::log("r-> colour chosen with no mode to continue in (%d)", selectedType);
      Touch_Enable();
      return;
  }
}

void ColorSelection::openPrivateRoomConnection() {
  // The fee is recorded even if the check below refuses. Coins are only compared here, not
  // deducted, and a balance of exactly 100 is enough.
  entryFeeAmount = kPrivateRoomFee;
  if (NativeInterface::GetCoins() < kPrivateRoomFee) {
    engine::messageBox("You have not enough coin to play on this table", "Alert");
    Touch_Enable();
    return;
  }
  // The callback holds a counted reference, so the popup still exists when the answer comes. It
  // may have left the scene by then, which isRunning() tests.
  engine::RefPtr<ColorSelection> self(this);
  checkInternetConnection(self, [self](bool connected) {
    if (!self->isRunning())
      return;
    if (!connected) {
      showNoInternetMessage();
      self->Touch_Enable();
      return;
    }
    // Set before the request goes out, because onSocketDisConnect ignores a disconnect while this
    // is false.
    self->connecting_ = true;
    // Listening again after a failed attempt emptied the registration.
    Ludo::getInstance()->setListener(self.get());
    Ludo::getInstance()->SocketConnection();
  });
}

void ColorSelection::onSocketConnection(const char* message) {
  if (!acceptSocketConnection(*this, message, connecting_, "colour selection"))
    return;
  if (!goTo(Destination::WaitingRoom)) {
    // Nowhere to wait for the players: close the connection and give the popup back.
    Ludo::getInstance()->SocketDisconnect();
    Ludo::getInstance()->setListener(this);
    Touch_Enable();
  }
}

void ColorSelection::onSocketDisConnect() {
  if (!connecting_)
    return;
  // Cleared before the host is called, so a second disconnect message finds nothing left to do.
  connecting_ = false;
  Ludo::getInstance()->LeftGame();
  Ludo::getInstance()->removeListener();
  // If the menu cannot be built, the popup stays usable without a registration;
  // openPrivateRoomConnection registers it again on the next attempt.
  if (!goTo(Destination::MainMenu))
    Touch_Enable();
}
