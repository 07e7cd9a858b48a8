// Whole computer-only games through the real screen: every player count plays to the end with
// the board checked after every move, and the figures do not depend on the frame length.
#include <gtest/gtest.h>

#include "tests/local/LocalGameFixture.h"
#include "tests/support/TestPaths.h"
#include "tools/sim/LocalSimulation.h"

namespace {

SimOptions optionsFor(int players, int games, uint64_t seed, double frame) {
  SimOptions o;
  o.players = players;
  o.games = games;
  o.seed = seed;
  o.frame = frame;
  o.resourceDir = testing_support::resourceDir();
  return o;
}

class FullGameTest : public LocalGameTest, public testing::WithParamInterface<int> {};

TEST_P(FullGameTest, PlaysToTheEndWithEveryPlayerRanked) {
  const int players = GetParam();
  SimResult r = runLocalSimulation(optionsFor(players, 3, 40 + players, 0.5));
  for (const std::string& problem : r.problems)
    ADD_FAILURE() << problem;
  EXPECT_EQ(r.violations, 0);
  EXPECT_EQ(r.games, 3);
  EXPECT_EQ(r.winsBySeat[0] + r.winsBySeat[1] + r.winsBySeat[2] + r.winsBySeat[3], 3);
  if (players == 2) {
    EXPECT_EQ(r.winsBySeat[1] + r.winsBySeat[3], 0);
  }
  if (players == 3) {
    EXPECT_EQ(r.winsBySeat[3], 0);
  }
  // A game needs at least 4 tokens x 56 squares / 6 per roll from its winner alone.
  EXPECT_GT(r.rollsPerGame(), 4 * 56 / 6.0);
}

INSTANTIATE_TEST_SUITE_P(Players, FullGameTest, testing::Values(2, 3, 4));

TEST_F(LocalGameTest, TheSameSeedGivesTheSameFiguresAtShortAndLongFrames) {
  SimResult shortFrames = runLocalSimulation(optionsFor(4, 2, 7, 0.016667));
  SimResult longFrames = runLocalSimulation(optionsFor(4, 2, 7, 0.1));
  EXPECT_EQ(shortFrames.violations, 0);
  EXPECT_EQ(longFrames.violations, 0);
  EXPECT_EQ(shortFrames.rolls, longFrames.rolls);
  EXPECT_EQ(shortFrames.captures, longFrames.captures);
  for (int s = 0; s < 4; ++s)
    EXPECT_EQ(shortFrames.winsBySeat[s], longFrames.winsBySeat[s]);
  EXPECT_NEAR(shortFrames.gameTime, longFrames.gameTime, 1e-6);
}

}  // namespace
