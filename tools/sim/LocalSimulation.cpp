/*
 * Runs a batch of games by setting the game globals, building the screen and ticking the director
 * until the screen reports the game over or the time limit is reached. An observer on the screen
 * turns its events into counts and into calls of a per-game checker, which compares tokens,
 * counters, turn and winner list with each other. Violations and totals gather in one result
 * shared by the whole batch. For each game the director is reset, the random source seeded and the
 * globals set before the scene is created.
 */
#include "tools/sim/LocalSimulation.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>

#include "game/app/GameGlobals.h"
#include "game/local/ComputerOnlyGame.h"
#include "game/local/PlayAreaLocal.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/Audio.h"
#include "platform/engine/services/FileUtils.h"
#include "platform/engine/services/Random.h"

namespace {

// Limits the stored texts only; the violation count goes on past it.
constexpr size_t kProblemsKept = 20;

const std::string kYard = PlayAreaLocal::kInHouse;
const std::string kTrack = PlayAreaLocal::kOutHouse;
const std::string kColumn = PlayAreaLocal::kInOwnPath;
const std::string kHome = PlayAreaLocal::kReached;

bool near(engine::Vec2 a, engine::Vec2 b) {
  return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f;
}

// A shared square lays its tokens out along x within half a square of its centre.
bool onSquare(engine::Vec2 at, engine::Vec2 square) {
  // The 25.01 is a half square of 25 units plus the 0.01 slack that near() allows too.
  return std::fabs(at.y - square.y) < 0.01f && std::fabs(at.x - square.x) <= 25.01f;
}

class GameChecker {
 public:
  GameChecker(SimResult& result, int game) : result_(result), game_(game) {}

  // Checking goes on after a failure, so one misplaced token can count more than once, for
  // instance for its state and again for the yardCount it upsets.
  void fail(const std::string& what) {
    ++result_.violations;
    if (result_.problems.size() < kProblemsKept)
      result_.problems.push_back("game " + std::to_string(game_) + ": " + what);
  }

  // Recounts yard, home and finished seats from the tokens themselves, then compares the totals
  // with the counters the screen keeps.
  void checkBoard(const PlayAreaLocal& g) {
    int finished = 0;
    for (int s = 0; s < 4; ++s) {
      // Messages are only built for a failure: the check runs after every move.
      auto seat = [s] { return "seat " + std::to_string(s); };
      int inYard = 0, reached = 0;
      for (int k = 0; k < 4; ++k) {
        const engine::Sprite* t = g.tokens[s][k];
        const std::string& state = t->getName();
        const int tag = t->getTag();
        const engine::Vec2 at = t->getPosition();
        // A token with an action running may be between squares, so on the yard, track and column
        // its position is compared only at rest, while its tag is checked regardless.
        const bool still = t->getNumberOfRunningActions() == 0;
        auto who = [&seat, k] { return seat() + " token " + std::to_string(k); };
        if (!g.isSeatInPlay(s)) {
          if (state != kYard || tag != -1 || !near(at, PlayAreaLocal::kOffBoard))
            fail(who() + " of a seat not in play is on the board");
          // Parked tokens count as in the yard, so yardCount has to be 4 for a seat not in play.
          ++inYard;
          continue;
        }
        if (state == kYard) {
          ++inYard;
          if (tag != -1)
            fail(who() + " in the yard has tag " + std::to_string(tag));
          // The slot table is flat with four entries per seat: seat 2, token 3 uses entry 11.
          if (still && !near(at, g.toScreen(designPoint(posCookie[4 * s + k]))))
            fail(who() + " in the yard is not on its yard slot");
        } else if (state == kTrack) {
          // The square just before a seat's start is past its turn-in: never on its way.
          const int behindStart = (startBlock[s] + 51) % 52;
          // Adding 51 modulo 52 steps back one square without going negative: a start on 0 gives
          // 51, a start on 13 gives 12.
          if (tag < 0 || tag > 51 || tag == behindStart) {
            fail(who() + " on the track has tag " + std::to_string(tag));
          } else if (still && !onSquare(at, g.trackPos[tag])) {
            fail(who() + " is not on track square " + std::to_string(tag));
          }
        } else if (state == kColumn) {
          if (tag < 0 || tag > 4) {
            fail(who() + " in the home column has tag " + std::to_string(tag));
          } else if (still && !onSquare(at, g.homePathPos[s][tag])) {
            fail(who() + " is not on home square " + std::to_string(tag));
          }
        } else if (state == kHome) {
          ++reached;
          if (tag != 5)
            fail(who() + " at home has tag " + std::to_string(tag));
          // Unlike the other states, this position is checked even while an action runs, so the
          // token must already be on its spot when the check is made.
          if (!near(at, g.toScreen(designPoint(posCookieReached[4 * s + k]))))
            fail(who() + " at home is not on its home spot");
        } else {
          fail(who() + " has no legal state: \"" + state + "\"");
        }
      }
      if (g.yardCount[s] != inYard)
        fail(seat() + " yardCount " + std::to_string(g.yardCount[s]) + " but " +
             std::to_string(inYard) + " in the yard");
      if (g.homeCount[s] != reached)
        fail(seat() + " homeCount " + std::to_string(g.homeCount[s]) + " but " +
             std::to_string(reached) + " home");
      if (g.isSeatInPlay(s) && g.homeCount[s] == 4)
        ++finished;
    }
    if (g.finishedCount != finished)
      fail("finishedCount " + std::to_string(g.finishedCount) + " but " + std::to_string(finished) +
           " seats finished");
  }

  void checkTurn(const PlayAreaLocal& g) {
    if (!g.isSeatInPlay(WhichPlayerTurn))
      fail("the turn went to seat " + std::to_string(WhichPlayerTurn) + ", not in play");
    else if (g.homeCount[WhichPlayerTurn] == 4)
      fail("the turn went to finished seat " + std::to_string(WhichPlayerTurn));
  }

  // Both size and set are compared because either alone misses a duplicate: for players A, B and
  // C, the list A, B, B has the right size, and A, B, B, C the right set.
  void checkResult(const PlayAreaLocal& g, int players) {
    std::set<std::string> expected, seen;
    for (int s = 0; s < 4; ++s)
      if (g.isSeatInPlay(s))
        expected.insert(g.nameLabels[s]->getString());
    for (const std::string& name : winnerStack)
      seen.insert(name);
    if (int(winnerStack.size()) != players || seen != expected)
      fail("winnerStack does not hold every player once");
  }

 private:
  SimResult& result_;
  int game_;
};

}  // namespace

SimResult runLocalSimulation(const SimOptions& options) {
  SimResult result;
  engine::Director* director = engine::Director::getInstance();
  engine::setLogQuiet(true);
  // A game plays thousands of effects; nobody reads them back here.
  engine::Audio& audio = engine::Audio::shared();
  const bool audioWasRecording = audio.isRecording();
  audio.setRecording(false);

  std::string resources = options.resourceDir;
#ifdef LUDO_RESOURCE_DIR
  // The built-in directory is only a fallback for an empty option; with neither, the search paths
  // stay as they are.
  if (resources.empty())
    resources = LUDO_RESOURCE_DIR;
#endif
  if (!resources.empty())
    engine::FileUtils::shared().setSearchPaths({resources});

  const std::clock_t cpuStart = std::clock();
  for (int game = 0; game < options.games; ++game) {
    GameChecker checker(result, game);
    director->reset();
    // Game 7 of a run with seed 1 gets seed 8. Starting a new run at seed 8 does not set up the
    // same game, since selectedColor follows the game index and would be 0 instead of 3.
    engine::Random::shared().seed(options.seed + game);
    GameType = 7;
    PlayerType = options.players + 2;
    WhichPlayerTurn = 0;
    selectedColor = game % 4;
    auto scene = ComputerOnlyGame::createScene();
    auto* screen =
        scene ? dynamic_cast<PlayAreaLocal*>(scene->getChildren().front().get()) : nullptr;
    // A null scene and a first child of another type both end here. The batch stops, and this game
    // is not added to result.games.
    if (!screen) {
      checker.fail("the game screen could not be built");
      break;
    }
    double end = -1;
    // The lambda holds references to this iteration's checker and end, so the director must not
    // tick this screen after the iteration; the reset at the top of the loop comes before any
    // further tick.
    screen->setObserver([&](PlayAreaLocal& g, LocalGameEvent event) {
      switch (event) {
        case LocalGameEvent::Rolled:
          ++result.rolls;
          break;
        case LocalGameEvent::Captured:
          ++result.captures;
          break;
        case LocalGameEvent::Arrived:
          checker.checkBoard(g);
          break;
        case LocalGameEvent::TurnPassed:
          checker.checkTurn(g);
          break;
        case LocalGameEvent::GameOver:
          end = director->getTime();
          break;
      }
    });
    director->runWithScene(scene.get());
    const double start = director->getTime();
    // Nothing is scheduled when the screen is built: the first roll is the computer's.
    screen->ComputerDice();
    // The limit is in simulated time: with the defaults, one second per tick and 14400 seconds, a
    // stuck game ends after about 14400 ticks.
    while (!screen->isGameOver() && director->getTime() - start < options.maxGameSeconds)
      director->tick(static_cast<float>(options.frame));

    // A game that timed out still counts here and keeps its rolls and captures, but adds no game
    // time and no win.
    ++result.games;
    if (!screen->isGameOver()) {
      checker.fail("not finished after " + std::to_string(options.maxGameSeconds) + " s");
      continue;
    }
    result.gameTime += end - start;
    checker.checkResult(*screen, options.players);
    // The first name in winnerStack is taken as the winner and matched to a seat by its label
    // text.
    for (int s = 0; s < 4; ++s)
      if (!winnerStack.empty() && screen->isSeatInPlay(s) &&
          screen->nameLabels[s]->getString() == winnerStack.front())
        ++result.winsBySeat[s];
  }
  result.cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;

  // The loop is left only by break or by running out, so the reset and the restored settings are
  // reached after a failed build too.
  director->reset();
  engine::setLogQuiet(false);
  audio.setRecording(audioWasRecording);
  return result;
}

// A result with no games prints zeros, because the averages return 0 instead of dividing by zero.
void printSimResult(std::ostream& out, const SimResult& r) {
  char line[160];
  std::snprintf(line, sizeof line,
                "games: %d\nrolls per game: %.2f\ncaptures per game: %.2f\n"
                "wins by seat: %d %d %d %d\ngame time per game: %.1f\n"
                "games per second: %.1f\nviolations: %d\n",
                r.games, r.rollsPerGame(), r.capturesPerGame(), r.winsBySeat[0], r.winsBySeat[1],
                r.winsBySeat[2], r.winsBySeat[3], r.gameTimePerGame(), r.gamesPerSecond(),
                r.violations);
  out << line;
}
