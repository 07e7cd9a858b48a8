// How the desktop app sets up the local game: the shared values that the main menu and the
// set-up popups would have left for the game screen, and the way from the splash screen into the
// game. Tests that start the game directly use chooseResolution for the design resolution that
// the launch would fix.
#pragma once

#include "platform/engine/base/Ref.h"
#include "platform/engine/scene/Layer.h"

namespace desktop_app {

struct GameChoice {
  int players = 4;           // 2, 3 or 4
  bool passAndPlay = false;  // otherwise against the computer
  int color = 0;             // the first player's colour, 0-3
};

// The 768 design points fill the frame's width; the visible height follows the frame's shape.
// The board is laid out for portrait frames (not wider than tall).
void chooseResolution(float frameWidth, float frameHeight);
void chooseGame(const GameChoice& choice);
// The game screen's scene, for the director to run.
engine::RefPtr<engine::Scene> createLocalGameScene();
// Until the sign-in screen and the main menu exist, the splash leads from either straight into
// the local game with these choices.
void leadToLocalGame(const GameChoice& choice);
// With autoplay the computer plays every seat of the local game (which then pays nothing into
// the wallet and shows no result), and a game that ends is followed by a fresh one: a desktop game
// that runs unattended for as long as wanted (for the long-running measurements).
void setAutoplay(bool on);
// The app's check after every frame: starts and restarts autoplayed games.
void afterTick();

}  // namespace desktop_app
