/*
 * Puts a local game into a chosen position and drives it by taps, scripted dice and an advancing
 * clock. startGame fills the shared globals and builds the screen from them, so it has to come
 * first: the helpers that touch the board go through the game pointer it sets. place then arranges
 * tokens, the roll helpers run one roll up to its evaluation, and the query helpers read the
 * outcome back. TearDown resets several globals for the next test.
 */
#include "tests/local/LocalGameFixture.h"

#include <algorithm>
#include <cctype>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/local/ComputerOnlyGame.h"
#include "platform/engine/services/Audio.h"
#include "platform/engine/services/Random.h"

void LocalGameTest::TearDown() {
  setDestinationScene(Destination::MainMenu, nullptr);
  isMusic = true;
  engine::Audio::shared().setEffectsVolume(1);
  selectedType = 0;
  EngineFixture::TearDown();
}

PlayAreaLocal* LocalGameTest::startGame(int gameType, int players, int colour, int turn) {
  GameType = gameType;
  // PlayerType holds the player count plus two: four players are stored as 6.
  PlayerType = players + 2;
  selectedColor = colour;
  WhichPlayerTurn = turn;
  for (int i = 0; i < 4; ++i) {
    userNameStack[i] = playerNames[i];
    // The main menu clears the removal lists before every game.
    nameForRemove[i].clear();
    colorForRemove[i] = 0;
    RamovePlayer[i] = false;
  }
  auto scene = computerOnly ? ComputerOnlyGame::createScene() : PlayAreaLocal::createScene();
  // The game layer is the scene's first child. The cast is unchecked, so both scene types must put
  // a PlayAreaLocal there.
  game = static_cast<PlayAreaLocal*>(scene->getChildren().front().get());
  runScene(scene);
  return game;
}

void LocalGameTest::scriptDice(std::initializer_list<int> faces) {
  std::vector<int> values;
  // Faces run from 1 but the scripted values from 0: a 6 is queued as 5.
  for (int f : faces)
    values.push_back(f - 1);
  engine::Random::shared().scriptSystemRandom(values);
}

void LocalGameTest::place(int seat, int token, const std::string& state, int tag) {
  engine::Sprite* t = game->tokens[seat][token];
  // The old state is taken off the counts before the new one is added, so placing a token again in
  // the same state leaves them unchanged.
  if (t->getName() == PlayAreaLocal::kInHouse)
    game->yardCount[seat] -= 1;
  if (t->getName() == PlayAreaLocal::kReached)
    game->homeCount[seat] -= 1;
  t->setName(state);
  t->setTag(tag);
  if (state == PlayAreaLocal::kInHouse) {
    game->yardCount[seat] += 1;
    t->setPosition(game->toScreen(designPoint(posCookie[4 * seat + token])));
  } else if (state == PlayAreaLocal::kOutHouse) {
    t->setPosition(game->trackPos[tag]);
  } else if (state == PlayAreaLocal::kInOwnPath) {
    t->setPosition(game->homePathPos[seat][tag]);
  } else if (state == PlayAreaLocal::kReached) {
    game->homeCount[seat] += 1;
    t->setPosition(game->toScreen(designPoint(posCookieReached[4 * seat + token])));
    t->setScale(0.5f);
    t->removeAllChildren();
  }
  game->checkCookieOnOneBloack();
}

void LocalGameTest::tapDie() {
  tapNode(game->dieSprite);
}

void LocalGameTest::tapSquare(int square) {
  tapNode(game->squareSprites[square]);
}

void LocalGameTest::tapHomeSquare(int seat, int index) {
  tapNode(game->homeSquareSprites[seat][index]);
}

void LocalGameTest::tapToken(int seat, int token) {
  tapNode(game->tokens[seat][token]);
}

void LocalGameTest::rollByTap(int face) {
  scriptDice({face});
  tapDie();
  advanceSeconds(kRollEvaluated);
}

void LocalGameTest::rollByComputer(int face) {
  scriptDice({face});
  game->ComputerDice();
  advanceSeconds(kRollEvaluated);
}

int LocalGameTest::stateCount(int seat, const std::string& state) const {
  int n = 0;
  for (engine::Sprite* t : game->tokens[seat])
    n += t->getName() == state;
  return n;
}

int LocalGameTest::countEffect(const std::string& file) const {
  const auto effects = playedEffects();
  return static_cast<int>(std::count(effects.begin(), effects.end(), file));
}

// The ring is the token's first child. place strips the children of a reached token, so the count
// is checked before front() is called.
bool LocalGameTest::ringShown(int seat, int token) const {
  engine::Sprite* t = game->tokens[seat][token];
  return t->getChildrenCount() > 0 && t->getChildren().front()->isVisible();
}

engine::Vec2 LocalGameTest::tokenAt(int seat, int token) const {
  return game->tokens[seat][token]->getPosition();
}

bool LocalGameTest::hasHomeEffect() const {
  for (const auto& child : game->getChildren())
    if (child->getLocalZOrder() == 500)
      return true;
  return false;
}

// Each run of other characters becomes one '_', and none is kept at either end: "safe square: the
// home" gives safe_square_the_home.
std::string caseName(const std::string& text) {
  std::string name;
  for (char ch : text) {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      name += ch;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_')
    name.pop_back();
  return name;
}
