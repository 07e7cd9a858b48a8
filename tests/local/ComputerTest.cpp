// The computer opponent's choice of token, rule by rule, and the timing of its turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/app/GameGlobals.h"
#include "tests/local/LocalGameFixture.h"

namespace {

struct Placement {
  int seat, token;
  const char* state;
  int tag;
};

struct ChoiceCase {
  // Also becomes the test's name through caseName, so two cases must not reduce to the same
  // identifier.
  const char* name;
  int roll;
  std::vector<Placement> board;  // every other token stays in its yard
  int chosen;                    // the seat-1 token expected to move
  bool captures;
};

class ComputerChoiceTest : public LocalGameTest, public testing::WithParamInterface<ChoiceCase> {};

// Seat 1 is a computer: it starts on square 13 and turns into its home column at 11.
TEST_P(ComputerChoiceTest, TakesTheFirstRuleThatApplies) {
  const ChoiceCase& c = GetParam();
  startGame(7, 4, 0, 1);
  for (const Placement& p : c.board)
    place(p.seat, p.token, p.state, p.tag);
  // Leaving the yard changes a token's name, a step along the track only its tag, so both are
  // recorded before the roll.
  std::vector<std::pair<std::string, int>> before;
  for (engine::Sprite* t : game->tokens[1])
    before.push_back({t->getName(), t->getTag()});

  rollByComputer(c.roll);
  ASSERT_TRUE(game->waitForChoice) << c.name;
  // Shorter than one step of 0.41 s: the token has been chosen and has set off, but its walk is
  // not over.
  advanceSeconds(0.3);
  EXPECT_TRUE(logContains("ComputerMoveCookie"));
  EXPECT_FALSE(game->waitForChoice);
  for (int k = 0; k < 4; ++k) {
    engine::Sprite* t = game->tokens[1][k];
    const bool moved = t->getName() != before[k].first || t->getTag() != before[k].second;
    EXPECT_EQ(moved, k == c.chosen) << c.name << ": token " << k;
    EXPECT_FALSE(ringShown(1, k));
  }
  // Lets the whole walk finish before listening for a capture: 4 * 0.41 + 0.05 = 1.69 s for a roll
  // of 4.
  advanceSeconds(c.roll * kStep + 0.05);
  EXPECT_EQ(countEffect("pawn_kill.mp3"), c.captures ? 1 : 0) << c.name;
}

// Squares are numbered once for all seats, so a seat-1 token on 16 that rolls 4 meets this one on
// 20.
const Placement kOpponentOn(int square) {
  return {2, 0, "outhouse", square};
}

// Where rules compete, the expected token shows which one wins. In the first case 16 + 6 = 22
// would capture, yet yard token 0 is expected. The later boards with a 6 put tokens 2 and 3 in
// reached, so the yard is empty and the bring-out rule cannot apply. In the last case 8 + 4 = 12
// matches the opponent's square, but the real path leaves the track at 11.
INSTANTIATE_TEST_SUITE_P(
    Rules, ComputerChoiceTest,
    testing::Values(ChoiceCase{"a six brings a yard token out before a capture",
                               6,
                               {{1, 1, "outhouse", 16}, kOpponentOn(22)},
                               0,
                               false},
                    ChoiceCase{"a capture on an unsafe square",
                               4,
                               {{1, 0, "outhouse", 15}, {1, 1, "outhouse", 16}, kOpponentOn(20)},
                               1,
                               true},
                    ChoiceCase{"a capture comes before the home stretch",
                               4,
                               {{1, 1, "outhouse", 16}, {1, 2, "inowenpath", 0}, kOpponentOn(20)},
                               1,
                               true},
                    ChoiceCase{"no capture on a safe square: the home stretch decides",
                               4,
                               {{1, 1, "outhouse", 17}, {1, 2, "inowenpath", 0}, kOpponentOn(21)},
                               2,
                               false},
                    ChoiceCase{"no capture of a pair: the home stretch decides",
                               4,
                               {{1, 1, "outhouse", 16},
                                {1, 2, "inowenpath", 0},
                                {2, 0, "outhouse", 20},
                                {2, 1, "outhouse", 20}},
                               2,
                               false},
                    ChoiceCase{"a six on the turn-in square goes home",
                               6,
                               {{1, 0, "outhouse", 20},
                                {1, 1, "outhouse", 11},
                                {1, 2, "reached", 5},
                                {1, 3, "reached", 5}},
                               1,
                               false},
                    ChoiceCase{"a capture beats going home",
                               6,
                               {{1, 0, "outhouse", 11},
                                {1, 1, "outhouse", 21},
                                {1, 2, "reached", 5},
                                {1, 3, "reached", 5},
                                kOpponentOn(27)},
                               1,
                               true},
                    // The estimate does not turn into the home column: the token is picked for a
                    // capture it cannot make.
                    ChoiceCase{"an estimate past the turn-in captures nothing",
                               4,
                               {{1, 0, "outhouse", 8}, {1, 1, "outhouse", 30}, kOpponentOn(12)},
                               0,
                               false}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return caseName(info.param.name); });

TEST_F(LocalGameTest, TheComputerRollsAgainHalfASecondAfterBringingATokenOut) {
  startGame(7, 2, 0, 2);
  rollByComputer(6);
  advanceSeconds(0.3);
  EXPECT_EQ(game->tokens[2][0]->getName(), "outhouse");
  EXPECT_EQ(game->tokens[2][0]->getTag(), 26);
  EXPECT_TRUE(game->diceReady);
  EXPECT_EQ(countEffect("dice.mp3"), 1);
  // The game starts the second roll by itself, so the face has to be scripted before the clock
  // runs on.
  scriptDice({2});
  advanceSeconds(0.5);
  EXPECT_EQ(countEffect("dice.mp3"), 2);
  // 0.57 + 0.82 + 0.05 = 1.44 s covers the second roll and its two steps from 26 to 28; a 2 earns
  // no further roll, so the turn passes.
  advanceSeconds(kRollEvaluated + 2 * kStep + 0.05);
  EXPECT_EQ(game->tokens[2][0]->getTag(), 28);
  EXPECT_EQ(WhichPlayerTurn, 0);
}

TEST_F(LocalGameTest, TheHumanSeatIsNeverPlayedForThem) {
  startGame(7, 2);
  rollByTap(6);
  // Far longer than the 0.3 s in which the computer seats above choose, so a choice made for the
  // human would show.
  advanceSeconds(5);
  EXPECT_TRUE(game->waitForChoice);
  EXPECT_EQ(stateCount(0, "inhouse"), 4);
  EXPECT_FALSE(logContains("ComputerMoveCookie"));
}

// In a computer-only game seat 0 plays itself; its estimate can run past square 51.
TEST_F(LocalGameTest, SeatZeroEstimatesPastTheLastSquareSafely) {
  // Must be set before startGame, which picks the scene class from it.
  computerOnly = true;
  startGame(7, 2);
  // 49 + 6 = 55 lies past the last square, while 10 + 6 = 16 meets the opponent, so token 1 is
  // expected. The two reached tokens leave the yard empty, which keeps the bring-out rule from
  // taking the six.
  place(0, 0, "outhouse", 49);
  place(0, 1, "outhouse", 10);
  place(0, 2, "reached", 5);
  place(0, 3, "reached", 5);
  place(2, 0, "outhouse", 16);
  rollByComputer(6);
  advanceSeconds(0.3);
  // Tags advance square by square: after 0.3 s only the first of six steps shows.
  EXPECT_EQ(game->tokens[0][1]->getTag(), 11);
  EXPECT_EQ(game->tokens[0][0]->getTag(), 49);
}

}  // namespace
