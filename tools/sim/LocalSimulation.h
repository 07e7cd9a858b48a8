// Plays whole local games between computer players through the real game screen, headless, and
// checks the board after every move. The engine of the ludo_sim tool, shared with its test and
// the benchmark; the game itself never calls it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "game/local/ComputerOnlyGame.h"

struct SimOptions {
  int games = 1;
  int players = 4;  // 2, 3 or 4
  uint64_t seed = 1;
  double frame = 1.0;                  // seconds of game time per director tick
  double maxGameSeconds = 4 * 3600.0;  // a game still running then counts as a violation
  std::string resourceDir;             // put on the search path when given
};

struct SimResult {
  int games = 0;
  long long rolls = 0;
  long long captures = 0;
  double gameTime = 0;  // simulated seconds, all games
  int winsBySeat[4] = {0, 0, 0, 0};
  double cpuSeconds = 0;
  int violations = 0;
  std::vector<std::string> problems;  // the first few violations, for the log

  double rollsPerGame() const { return games ? double(rolls) / games : 0; }
  double capturesPerGame() const { return games ? double(captures) / games : 0; }
  double gameTimePerGame() const { return games ? gameTime / games : 0; }
  double gamesPerSecond() const { return cpuSeconds > 0 ? games / cpuSeconds : 0; }
};

// Game i is seeded with seed + i. Leaves the director reset; the
// effects played during the run are not recorded.
SimResult runLocalSimulation(const SimOptions& options);

// The `name: value` lines of the tool.
void printSimResult(std::ostream& out, const SimResult& result);
