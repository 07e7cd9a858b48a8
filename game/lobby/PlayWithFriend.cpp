/*
 * Builds the screen from fixed design positions and sorts each tap in onTap(), where back, create
 * and join are tested in that order and the first hit wins. Back navigates to the main menu. The
 * other two open a new popup over this screen through privateRooms::openOver, so the background,
 * title and buttons stay in place underneath.
 */
#include "game/lobby/PlayWithFriend.h"

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/SceneHelpers.h"
#include "game/lobby/JoinRoomScreen.h"
#include "game/lobby/PrivateRoom.h"

using engine::Vec2;

namespace {

// Measured down from the top edge of the window, unlike the positions below, which go through
// design().
constexpr float kTitleDrop = 279.734f;
constexpr Vec2 kPanelPos{384, 543.524f};
constexpr Vec2 kCreatePos{382.299f, 632.002f};
constexpr Vec2 kJoinPos{379.247f, 465.418f};
constexpr float kOpenSeconds = 0.3f;

}  // namespace

engine::RefPtr<engine::Scene> PlayWithFriend::createScene() {
  return createSceneWith<PlayWithFriend>();
}

engine::RefPtr<PlayWithFriend> PlayWithFriend::create() {
  return engine::createNode<PlayWithFriend>();
}

bool PlayWithFriend::init() {
  if (!PopupLayer::init())
    return false;
  const float w = winSize.width, h = winSize.height;
  background = createBackgroundSprite(this, "bg.png", Vec2(w / 2, h / 2), engine::kInvalidTag, 0);
  title = createSprite(this, "title.png", Vec2(w / 2, h - kTitleDrop + I5Height),
                       engine::kInvalidTag, 1);
  panel =
      createSprite(this, "play_with_frnds_screen.png", design(kPanelPos), engine::kInvalidTag, 1);
  createRoomButton =
      createSprite(this, "btn_create_room.png", design(kCreatePos), engine::kInvalidTag, 2);
  joinRoomButton =
      createSprite(this, "btn_join_room.png", design(kJoinPos), engine::kInvalidTag, 2);
  backButton = privateRooms::addBackButton(this);
  return true;
}

// Grows the popup in over 0.3 seconds without the back-out curve. openOver() returns early on a
// null popup, so none is tested for here.
void PlayWithFriend::openRoomPopup(const engine::RefPtr<ScreenLayer>& popup) {
  privateRooms::openOver(this, popup, kOpenSeconds, false);
}

void PlayWithFriend::onTap(Vec2 point) {
  if (hits(backButton, point)) {
    TapSound();
    goTo(Destination::MainMenu);
    return;
  }
  if (hits(createRoomButton, point)) {
    press(createRoomButton);
    // PrivateRoom sends its code request from init(), so each opening asks for a new code.
    openRoomPopup(PrivateRoom::create());
    return;
  }
  if (hits(joinRoomButton, point)) {
    press(joinRoomButton);
    openRoomPopup(JoinRoomScreen::create());
  }
}
