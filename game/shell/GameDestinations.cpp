#include "game/shell/GameDestinations.h"

#include "game/app/Navigation.h"
#include "game/lobby/WaitingRoom.h"
#include "game/menus/MainScreen.h"
#include "game/menus/StartScreen.h"
#include "game/online/PlayAreaOnline.h"

void registerGameDestinations() {
  registerMainMenuDestination();
  registerSignInDestination();
  setDestinationScene(Destination::WaitingRoom, [] { return WaitingRoom::createScene(); });
  registerOnlineGameDestination();
}
