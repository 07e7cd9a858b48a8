// CPU cost of the local game screen: one frame in the middle of a computer-only game, and one
// whole simulated four-player game.
#include <benchmark/benchmark.h>

#include "game/app/GameGlobals.h"
#include "game/local/PlayAreaLocal.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/FileUtils.h"
#include "platform/engine/services/Random.h"
#include "tests/support/TestPaths.h"
#include "tools/sim/LocalSimulation.h"

namespace {

constexpr float kFrame = 1.0f / 60;

// A four-player game between computer players, played on to the middle of the game.
PlayAreaLocal* startGameAtMiddle(uint64_t seed) {
  engine::Director* director = engine::Director::getInstance();
  director->reset();
  engine::Random::shared().seed(seed);
  GameType = 7;
  PlayerType = 6;
  WhichPlayerTurn = 0;
  selectedColor = 0;
  auto scene = ComputerOnlyGame::createScene();
  auto* screen = static_cast<PlayAreaLocal*>(scene->getChildren().front().get());
  director->runWithScene(scene.get());
  screen->ComputerDice();
  // About half of a typical game's half hour.
  for (int i = 0; i < 900 && !screen->isGameOver(); ++i)
    director->tick(1.0f);
  return screen;
}

void BM_LocalFrameMidGame(benchmark::State& state) {
  engine::setLogQuiet(true);
  engine::FileUtils::shared().setSearchPaths({testing_support::resourceDir()});
  engine::Director* director = engine::Director::getInstance();
  uint64_t seed = 1;
  PlayAreaLocal* screen = startGameAtMiddle(seed);
  for (auto _ : state) {
    director->tick(kFrame);
    if (screen->isGameOver()) {
      state.PauseTiming();
      screen = startGameAtMiddle(++seed);
      state.ResumeTiming();
    }
  }
  director->reset();
}
BENCHMARK(BM_LocalFrameMidGame);

void BM_LocalWholeGame(benchmark::State& state) {
  SimOptions options;
  options.games = 1;
  options.players = 4;
  options.frame = 1.0;
  options.resourceDir = testing_support::resourceDir();
  long long rolls = 0;
  for (auto _ : state) {
    SimResult result = runLocalSimulation(options);
    rolls += result.rolls;
    if (result.violations != 0)
      state.SkipWithError("the board broke a rule");
    ++options.seed;
  }
  state.counters["rolls/game"] =
      benchmark::Counter(double(rolls) / double(state.iterations()), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_LocalWholeGame)->Unit(benchmark::kMillisecond);

}  // namespace
