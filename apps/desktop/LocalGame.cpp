/*
 * Sets the shared game globals for a local match, builds its scene and, with autoplay on, keeps
 * games following one another. leadToLocalGame points two navigation destinations at a factory
 * that fills the globals first and then creates the scene. Autoplay lives in one static record:
 * setAutoplay switches it, leadToLocalGame stores the choices, and afterTick reads both to start a
 * game or replace a finished one.
 */
#include "apps/desktop/LocalGame.h"

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/local/ComputerOnlyGame.h"
#include "game/local/PlayAreaLocal.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/scene/Layer.h"

namespace desktop_app {

void chooseResolution(float frameWidth, float frameHeight) {
  engine::Director* director = engine::Director::getInstance();
  director->setFrameSize(frameWidth, frameHeight);
  director->setDesignResolutionSize(768, 1024, engine::ResolutionPolicy::FIXED_WIDTH);
  director->setAnimationInterval(1.0 / 60);
}

void chooseGame(const GameChoice& choice) {
  selectedType = choice.passAndPlay ? 2 : 1;
  GameType = choice.passAndPlay ? 8 : 7;
  PlayerType = choice.players + 2;
  WhichPlayerTurn = 0;
  selectedColor = choice.color;
  for (int i = 0; i < 4; ++i) {
    userNameStack[i].clear();
    // The main menu clears the removal lists before every game.
    nameForRemove[i].clear();
    colorForRemove[i] = 0;
    RamovePlayer[i] = false;
  }
  if (!choice.passAndPlay)
    return;
  if (choice.players == 2) {
    userNameStack[0] = "Player 1";
    userNameStack[2] = "Player 2";
    return;
  }
  // Names go round the four seats from the chosen colour: 3 players with colour 2 fill seats 2, 3
  // and (2 + 2) % 4 = 0, while seat 1 keeps its empty name.
  for (int seat = 0; seat < choice.players; ++seat)
    userNameStack[(choice.color + seat) % 4] = "Player " + std::to_string(seat + 1);
}

namespace {

struct Autoplay {
  bool on = false;
  GameChoice choice;
  const PlayAreaLocal* started = nullptr;  // the game whose first roll was made
  int framesSinceEnd = 0;
  int games = 0;
};

Autoplay& autoplay() {
  static Autoplay state;
  return state;
}

// A finished game's result stays up this long before the next game begins.
constexpr int kFramesAfterGameOver = 180;

}  // namespace

void setAutoplay(bool on) {
  autoplay().on = on;
}

engine::RefPtr<engine::Scene> createLocalGameScene() {
  // Unattended, the computer plays every seat.
  return autoplay().on ? ComputerOnlyGame::createScene() : PlayAreaLocal::createScene();
}

void afterTick() {
  Autoplay& state = autoplay();
  engine::Director* director = engine::Director::getInstance();
  engine::Scene* scene = director->getRunningScene();
  if (!state.on || !scene || director->isInTransition() || scene->getChildren().empty())
    return;
  auto* game = dynamic_cast<PlayAreaLocal*>(scene->getChildren().front().get());
  if (!game)
    return;
  // The stored pointer is only compared, so a game whose scene was replaced is not read through
  // it.
  if (game != state.started) {
    // Nothing is scheduled when the screen is built: the first roll is the computer's.
    state.started = game;
    state.framesSinceEnd = 0;
    engine::log("autoplay: game %d begins", ++state.games);
    game->ComputerDice();
    return;
  }
  // The count rises only once the game is over, and the equality holds for a single frame, so at
  // 60 frames a second one replacement is asked for after about 3 seconds.
  if (game->isGameOver() && ++state.framesSinceEnd == kFramesAfterGameOver) {
    chooseGame(state.choice);
    director->replaceScene(createLocalGameScene().get());
  }
}

void leadToLocalGame(const GameChoice& choice) {
  autoplay().choice = choice;
  // The choice is captured by copy because the factory can run after the caller's object is gone.
  SceneFactory toGame = [choice] {
    chooseGame(choice);
    return createLocalGameScene();
  };
  setDestinationScene(Destination::SignIn, toGame);
  setDestinationScene(Destination::MainMenu, toGame);
}

}  // namespace desktop_app
