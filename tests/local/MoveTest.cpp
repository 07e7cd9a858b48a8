// Token movement: the turn into the home column, wrapping, safe squares, captures that run
// back along the track, shared squares, home arrivals and the end of the game.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/app/GameGlobals.h"
#include "tests/local/LocalGameFixture.h"

namespace {

using engine::Vec2;

TEST_F(LocalGameTest, FromTheTurnInSquareASixGoesStraightHomeAndAOneEntersTheColumn) {
  startGame(8, 2);
  place(0, 0, "outhouse", 50);
  place(0, 1, "outhouse", 50);
  rollByTap(1);
  tapSquare(50);
  advanceSeconds(kStep + 0.05);
  EXPECT_EQ(game->tokens[0][0]->getName(), "inowenpath");
  EXPECT_EQ(game->tokens[0][0]->getTag(), 0);
  EXPECT_EQ(tokenAt(0, 0), game->homePathPos[0][0]);

  advanceSeconds(1.0);  // seat 2 rolls nothing
  rollByTap(1);
  advanceSeconds(1.0);
  ASSERT_EQ(WhichPlayerTurn, 0);
  rollByTap(6);
  tapSquare(50);
  advanceSeconds(6 * kStep + 0.05);
  engine::Sprite* t = game->tokens[0][1];
  EXPECT_EQ(t->getName(), "reached");
  EXPECT_EQ(t->getTag(), 5);
  EXPECT_EQ(t->getPosition(), game->toScreen(designPoint(posCookieReached[1])));
  EXPECT_FLOAT_EQ(t->getScale(), 0.5f);
  EXPECT_EQ(t->getChildrenCount(), 0u) << "a token at home loses its ring";
  EXPECT_EQ(game->homeCount[0], 1);
  EXPECT_EQ(countEffect("pawn_home.mp3"), 1);
  EXPECT_TRUE(hasHomeEffect());
  EXPECT_TRUE(game->diceReady);
  EXPECT_EQ(WhichPlayerTurn, 0) << "reaching home rolls again";
}

TEST_F(LocalGameTest, TokensOfOtherSeatsWrapFromFiftyOneToZero) {
  startGame(8, 4, 0, 1);
  place(1, 0, "outhouse", 50);
  rollByTap(4);
  std::vector<int> squares;
  for (int i = 0; i < 4; ++i) {
    squares.push_back(game->tokens[1][0]->getTag());
    advanceSeconds(kStep);
  }
  advanceSeconds(0.05);
  squares.push_back(game->tokens[1][0]->getTag());
  EXPECT_EQ(squares, (std::vector<int>{51, 0, 1, 2, 2}));
  EXPECT_EQ(tokenAt(1, 0), game->trackPos[2]);
}

TEST_F(LocalGameTest, ALoneOpponentOnASafeSquareIsNotCaptured) {
  startGame(8, 2);
  place(2, 0, "outhouse", 8);
  place(0, 0, "outhouse", 5);
  rollByTap(3);
  advanceSeconds(3 * kStep + 0.05);
  EXPECT_EQ(countEffect("pawn_safe.mp3"), 1);
  EXPECT_EQ(countEffect("pawn_kill.mp3"), 0);
  EXPECT_EQ(game->tokens[2][0]->getName(), "outhouse");
  // Shared at half size, 8.33 points either side of the centre, in seat order.
  const Vec2 square = game->trackPos[8];
  EXPECT_NEAR(tokenAt(0, 0).x, square.x - 25 + 50.0 / 3, 0.01);
  EXPECT_NEAR(tokenAt(2, 0).x, square.x - 25 + 100.0 / 3, 0.01);
  EXPECT_FLOAT_EQ(game->tokens[0][0]->getScale(), 0.5f);
  EXPECT_FLOAT_EQ(game->tokens[2][0]->getScale(), 0.5f);
}

struct SharedCase {
  int tokens;
  float scale;
  std::vector<float> offsets;  // from the square's centre, in seat and token order
};

class SharedSquareTest : public LocalGameTest, public testing::WithParamInterface<SharedCase> {};

TEST_P(SharedSquareTest, TokensOnOneSquareShareItInSeatOrder) {
  const SharedCase& c = GetParam();
  startGame(8, 4);
  // Placed out of seat order on purpose: the layout orders by seat, then token.
  const int who[4][2] = {{3, 1}, {1, 0}, {1, 2}, {0, 3}};
  for (int i = 0; i < c.tokens; ++i)
    place(who[i][0], who[i][1], "outhouse", 30);
  std::vector<std::pair<int, int>> order;
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < 4; ++k)
      if (game->tokens[s][k]->getName() == "outhouse")
        order.push_back({s, k});
  const Vec2 square = game->trackPos[30];
  for (size_t i = 0; i < order.size(); ++i) {
    engine::Sprite* t = game->tokens[order[i].first][order[i].second];
    EXPECT_NEAR(t->getPositionX(), square.x + c.offsets[i], 0.01) << i;
    EXPECT_EQ(t->getPositionY(), square.y);
    EXPECT_NEAR(t->getScale(), c.scale, 1e-6);
    EXPECT_EQ(t->getLocalZOrder(), 50 - (static_cast<int>(std::floor(square.y)) - 162) / 50);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, SharedSquareTest,
                         testing::Values(SharedCase{1, 1.0f, {0}},
                                         SharedCase{2, 0.5f, {-25 + 50.0f / 3, -25 + 100.0f / 3}},
                                         SharedCase{3, 1.0f / 3, {-12.5f, 0, 12.5f}},
                                         SharedCase{4, 0.25f, {-15, -5, 5, 15}}),
                         [](const testing::TestParamInfo<SharedCase>& info) {
                           return std::to_string(info.param.tokens) + "_tokens";
                         });

TEST_F(LocalGameTest, AHomeColumnSquareIsSharedLikeATrackSquare) {
  startGame(8, 2);
  place(2, 0, "inowenpath", 3);
  place(2, 3, "inowenpath", 3);
  const Vec2 square = game->homePathPos[2][3];
  EXPECT_NEAR(tokenAt(2, 0).x, square.x - 25 + 50.0 / 3, 0.01);
  EXPECT_NEAR(tokenAt(2, 3).x, square.x - 25 + 100.0 / 3, 0.01);
  EXPECT_EQ(tokenAt(2, 3).y, square.y);
}

TEST_F(LocalGameTest, ACapturedTokenRunsBackAlongTheTrackToItsYard) {
  startGame(8, 4);
  place(1, 2, "outhouse", 30);  // seat 1 starts on 13
  place(0, 0, "outhouse", 27);
  rollByTap(3);
  // The third step ends 3 x 0.41 s after the move began, 0.02 s before the roll was evaluated.
  advanceSeconds(3 * kStep - 0.02 + 0.005);
  ASSERT_EQ(game->tokens[0][0]->getTag(), 30);
  engine::Sprite* victim = game->tokens[1][2];
  EXPECT_EQ(victim->getName(), "inhouse");
  EXPECT_EQ(victim->getTag(), -1);
  EXPECT_EQ(game->yardCount[1], 4);
  EXPECT_EQ(countEffect("pawn_kill.mp3"), 1);
  EXPECT_EQ(countEffect("pawn_return.mp3"), 1);
  EXPECT_FALSE(game->diceReady);

  // 0.01 s a square: after 10.5 squares it is between 20 and 19, on the track and not on a
  // straight line to the yard.
  advanceSeconds(0.1);
  const Vec2 midway = (game->trackPos[20] + game->trackPos[19]) * 0.5f;
  EXPECT_LT(victim->getPosition().distance(midway), 10)
      << victim->getPosition().x << "," << victim->getPosition().y;
  // 17 squares back to square 13, then 0.1 s into its yard slot.
  advanceSeconds(0.17);
  EXPECT_EQ(victim->getPosition(), game->toScreen(designPoint(posCookie[4 * 1 + 2])));
  EXPECT_FALSE(game->diceReady);
  // The capturing seat is readied 0.5 s after the victim reached its start square.
  advanceSeconds(0.4);
  EXPECT_TRUE(game->diceReady);
  EXPECT_EQ(WhichPlayerTurn, 0);
}

TEST_F(LocalGameTest, OnlyALoneOpponentIsCapturedAndOwnTokensNeverCount) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> there;  // (seat, token) already on square 30
    int captured;
  };
  const std::vector<Case> cases = {
      {"own token with a lone opponent", {{0, 1}, {1, 0}}, 1},
      {"own token only", {{0, 1}}, 0},
      {"two tokens of one opponent", {{1, 0}, {1, 1}}, 0},
      {"tokens of two opponents", {{1, 0}, {3, 0}}, 0},
  };
  for (const Case& c : cases) {
    startGame(8, 4);
    const int killsBefore = countEffect("pawn_kill.mp3");
    for (auto [s, k] : c.there)
      place(s, k, "outhouse", 30);
    place(0, 0, "outhouse", 28);
    rollByTap(2);
    if (game->waitForChoice)
      tapSquare(28);  // an own token on 30 may move too
    advanceSeconds(2 * kStep + 0.05);
    ASSERT_EQ(game->tokens[0][0]->getTag(), 30) << c.name;
    EXPECT_EQ(countEffect("pawn_kill.mp3") - killsBefore, c.captured) << c.name;
    int onSquare = 0;
    for (int s = 0; s < 4; ++s)
      for (int k = 0; k < 4; ++k)
        onSquare +=
            game->tokens[s][k]->getName() == "outhouse" && game->tokens[s][k]->getTag() == 30;
    EXPECT_EQ(onSquare, static_cast<int>(c.there.size()) + 1 - c.captured) << c.name;
    if (c.captured) {
      EXPECT_EQ(game->tokens[1][0]->getName(), "inhouse") << c.name;
    }
  }
}

TEST_F(LocalGameTest, TheFirstToFinishEndsATwoPlayerGame) {
  startGame(8, 2, 0, 2);
  for (int k = 0; k < 3; ++k)
    place(2, k, "reached", 5);
  place(2, 3, "inowenpath", 4);
  place(0, 0, "outhouse", 10);
  rollByTap(1);
  advanceSeconds(kStep + 0.05);
  EXPECT_TRUE(game->isGameOver());
  EXPECT_EQ(winnerStack, (std::vector<std::string>{"Cid", "Ann"}));
  EXPECT_NE(game->getChildByName("overlay"), nullptr);
  EXPECT_EQ(game->finishedCount, 1);

  // The board stands still afterwards.
  const size_t effects = playedEffects().size();
  advanceSeconds(30);
  tapDie();
  tapSquare(10);
  advanceSeconds(5);
  EXPECT_EQ(playedEffects().size(), effects);
  EXPECT_EQ(WhichPlayerTurn, 2);
  EXPECT_EQ(game->tokens[0][0]->getTag(), 10);
}

TEST_F(LocalGameTest, WithThreePlayersTheSecondFinisherEndsTheGame) {
  startGame(8, 3, 0, 1);
  for (int s : {1, 2}) {
    for (int k = 0; k < 3; ++k)
      place(s, k, "reached", 5);
    place(s, 3, "inowenpath", 4);
  }
  rollByTap(1);
  advanceSeconds(kStep + 0.05);
  EXPECT_EQ(winnerStack, std::vector<std::string>{"Bob"});
  EXPECT_FALSE(game->isGameOver());
  ASSERT_EQ(WhichPlayerTurn, 2);
  rollByTap(1);
  advanceSeconds(kStep + 0.05);
  EXPECT_TRUE(game->isGameOver());
  EXPECT_EQ(winnerStack, (std::vector<std::string>{"Bob", "Cid", "Ann"}));
  EXPECT_EQ(game->finishedCount, 2);
}

TEST_F(LocalGameTest, RemovingThePlayerToRollPassesTheTurnOnce) {
  startGame(8, 4, 0, 1);
  place(1, 0, "outhouse", 20);
  place(1, 1, "outhouse", 22);
  rollByTap(1);
  tapSquare(20);
  advanceSeconds(0.2);  // the last step of the move is under way
  game->removePlayer("Bob");
  EXPECT_EQ(WhichPlayerTurn, 2);
  EXPECT_TRUE(game->diceReady);
  EXPECT_EQ(game->homeCount[1], 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(game->tokens[1][k]->getName(), "reached");
    EXPECT_EQ(game->tokens[1][k]->getTag(), -1);
  }
  advanceSeconds(5);
  EXPECT_EQ(tokenAt(1, 0), PlayAreaLocal::kOffBoard) << "the cut-off move does not carry on";
  EXPECT_EQ(WhichPlayerTurn, 2) << "and does not pass the turn a second time";
}

TEST_F(LocalGameTest, RemovingAPlayerWhoseCaptureIsRunningBackLeavesTheNextRollAlone) {
  startGame(8, 4, 0, 1);
  place(1, 0, "outhouse", 30);
  place(2, 1, "outhouse", 33);  // seat 2 starts on 26: a long run back
  place(1, 1, "outhouse", 40);
  place(2, 2, "outhouse", 40);  // a shared square, laid out at half size
  game->checkCookieOnOneBloack();
  ASSERT_FLOAT_EQ(game->tokens[2][2]->getScale(), 0.5f);
  rollByTap(3);
  tapSquare(30);
  advanceSeconds(3 * kStep + 0.03);
  engine::Sprite* victim = game->tokens[2][1];
  ASSERT_EQ(victim->getName(), "inhouse");
  ASSERT_GT(victim->getNumberOfRunningActions(), 0) << "still running back";

  game->removePlayer("Bob");
  EXPECT_EQ(WhichPlayerTurn, 2);
  EXPECT_EQ(victim->getPosition(), game->toScreen(designPoint(posCookie[4 * 2 + 1])));
  EXPECT_FLOAT_EQ(game->tokens[2][2]->getScale(), 1.0f) << "alone on its square again";

  // Seat 2 rolls at once and its only move starts; nothing left over from the capture may
  // ready the die again while that move runs.
  rollByTap(2);
  ASSERT_EQ(game->diceValue, 2);
  advanceSeconds(0.3);
  EXPECT_FALSE(game->diceReady);
  advanceSeconds(2);
  EXPECT_EQ(WhichPlayerTurn, 3) << "the move is made and the turn passes once";
  EXPECT_EQ(game->tokens[2][2]->getTag(), 42);
}

}  // namespace
