#include "game/app/GameDestinations.h"

#include "game/app/Navigation.h"
#include "game/lobby/WaitingRoom.h"
#include "game/menus/MainScreen.h"
#include "game/menus/StartScreen.h"

void registerGameDestinations() {
  registerMainMenuDestination();
  registerSignInDestination();
  setDestinationScene(Destination::WaitingRoom, [] { return WaitingRoom::createScene(); });
  // The online game screen registers itself under Destination::OnlineGame once it exists.
}
