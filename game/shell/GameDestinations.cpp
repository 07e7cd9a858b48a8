/*
 * Binds five destinations to functions that build their scenes, so that code can lead to a screen
 * by destination without including its class. The lambdas capture nothing, and a scene is built
 * only when one is called.
 */
#include "game/shell/GameDestinations.h"

#include "game/app/Navigation.h"
#include "game/lobby/WaitingRoom.h"
#include "game/local/PlayAreaLocal.h"
#include "game/menus/MainScreen.h"
#include "game/menus/StartScreen.h"
#include "game/online/PlayAreaOnline.h"

void registerGameDestinations() {
  setDestinationScene(Destination::MainMenu, [] { return MainScreen::createScene(); });
  setDestinationScene(Destination::SignIn, [] { return StartScreen::createScene(); });
  setDestinationScene(Destination::WaitingRoom, [] { return WaitingRoom::createScene(); });
  setDestinationScene(Destination::OnlineGame, [] { return PlayAreaOnline::createScene(); });
  setDestinationScene(Destination::LocalGame, [] { return PlayAreaLocal::createScene(); });
}
