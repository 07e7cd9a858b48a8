// Rolling the die, what a roll lets move, who plays next, and which taps the board takes.
#include <gtest/gtest.h>

#include <vector>

#include "game/app/GameGlobals.h"
#include "game/local/RemovePlayerScreen.h"
#include "tests/local/LocalGameFixture.h"

namespace {

// Plays scripted games and checks who may roll, what may move and when the turn passes. Tests
// start a game, put tokens where they need them with place(), roll a chosen number, tap where a
// choice is open, and advance the time that the steps and delays take before reading the result. A
// token's name holds its state, and its tag holds its index on the track or in the home column.
// Mode 8 is pass-and-play and mode 7 puts the computer in seat 2.
TEST_F(LocalGameTest, ARollWithNothingToMovePassesTheTurnAfterOneSecond) {
  startGame(8, 2);
  rollByTap(3);
  EXPECT_EQ(game->diceValue, 3);
  EXPECT_EQ(game->dieSprite->getFileName(), "dice_0_3.png");
  EXPECT_EQ(countEffect("dice.mp3"), 1);
  for (int k = 0; k < 4; ++k)
    EXPECT_FALSE(ringShown(0, k));
  EXPECT_FALSE(game->diceReady);

  // The two waits bracket the delay: at 0.95 s seat 0 still has the turn, at 1.05 s it has gone to
  // seat 2. Two players sit at seats 0 and 2, so seat 1 is passed over.
  advanceSeconds(0.95);
  EXPECT_EQ(WhichPlayerTurn, 0);
  advanceSeconds(0.1);
  EXPECT_EQ(WhichPlayerTurn, 2);
  EXPECT_TRUE(game->diceReady);
  EXPECT_EQ(game->dieSprite->getFileName(), "dice_2_3.png");  // last value, new seat's colour
  EXPECT_EQ(game->dieSprite->getPosition(), game->toScreen(designPoint(posDice[2])));
}

// Four yard tokens offer four equal moves, yet the game still asks which one leaves. The second
// half shows when a 6 asks and when a smaller roll moves by itself.
TEST_F(LocalGameTest, ASixWithTokensInTheYardAlwaysAsks) {
  startGame(8, 2);
  rollByTap(6);
  EXPECT_TRUE(game->waitForChoice);
  for (int k = 0; k < 4; ++k)
    EXPECT_TRUE(ringShown(0, k));
  advanceSeconds(3);
  EXPECT_EQ(stateCount(0, "inhouse"), 4) << "nothing leaves the yard without a tap";

  tapToken(0, 2);
  EXPECT_TRUE(logContains("r-> checkCookieOnOneBloack = 4"));
  engine::Sprite* t = game->tokens[0][2];
  // These values change with the tap itself: track index 0, and 4 - 1 = 3 tokens left in the yard.
  // The token's position on the screen is checked later, after the 0.45 s its move is given.
  EXPECT_EQ(t->getName(), "outhouse");
  EXPECT_EQ(t->getTag(), 0);
  EXPECT_EQ(game->yardCount[0], 3);
  EXPECT_FALSE(game->waitForChoice);
  EXPECT_TRUE(game->diceReady) << "leaving the yard gives another roll";
  for (int k = 0; k < 4; ++k)
    EXPECT_FALSE(ringShown(0, k));
  advanceSeconds(0.45);
  EXPECT_EQ(tokenAt(0, 2), game->trackPos[0]);
  EXPECT_EQ(countEffect("pawn_move.mp3"), 1);

  // One yard token and one track token: a 6 still asks, a 4 moves the track token at once.
  place(0, 0, "reached", 5);
  place(0, 1, "reached", 5);
  // Token 2 can step from square 0 and token 3 can leave the yard, so there are two choices. The
  // tap on square 0 picks token 2, which goes to 0 + 6 = 6.
  rollByTap(6);
  EXPECT_TRUE(game->waitForChoice);
  tapSquare(0);
  advanceSeconds(6 * kStep + 0.05);
  EXPECT_EQ(t->getTag(), 6);
  EXPECT_TRUE(game->diceReady);
  EXPECT_EQ(WhichPlayerTurn, 0) << "a move with a 6 rolls again";
  // Token 3 needs a 6 to leave the yard, so token 2 is the one move left and goes from 6 to 10
  // without a tap.
  rollByTap(4);
  EXPECT_FALSE(game->waitForChoice);
  advanceSeconds(4 * kStep + 0.05);
  EXPECT_EQ(t->getTag(), 10);
  EXPECT_EQ(WhichPlayerTurn, 2);
}

TEST_F(LocalGameTest, TheOnlyPossibleMoveIsMadeWithoutATap) {
  startGame(8, 2);
  place(0, 0, "outhouse", 5);
  rollByTap(4);
  EXPECT_FALSE(game->waitForChoice);
  // The tag counts a step as soon as it begins: during the third step it already reads 5 + 3 = 8.
  // The turn stays with seat 0 until the fourth step has ended.
  advanceSeconds(3 * kStep - 0.1);  // into the third step
  EXPECT_EQ(game->tokens[0][0]->getTag(), 8);
  EXPECT_EQ(WhichPlayerTurn, 0);
  advanceSeconds(kStep + 0.15);
  EXPECT_EQ(game->tokens[0][0]->getTag(), 9);
  EXPECT_EQ(tokenAt(0, 0), game->trackPos[9]);
  EXPECT_EQ(countEffect("pawn_move.mp3"), 4);
  EXPECT_EQ(WhichPlayerTurn, 2);
}

// One token in the home column at the given index. It may move when index + roll is at most 5: 3 +
// 2 lands on the finish, 3 + 3 would pass it.
struct HomeColumnCase {
  int index;
  int roll;
  bool moves;
};

class HomeColumnTest : public LocalGameTest, public testing::WithParamInterface<HomeColumnCase> {};

TEST_P(HomeColumnTest, ARollMustNotCarryATokenPastTheFinish) {
  const HomeColumnCase c = GetParam();
  startGame(8, 2);
  place(0, 1, "inowenpath", c.index);
  rollByTap(c.roll);
  // The other three tokens are in the yard and no case rolls a 6, so the count can only come from
  // token 1.
  EXPECT_EQ(game->movableCount[0], c.moves ? 1 : 0);
  // Long enough for either outcome: the steps of a move, or the one-second wait before a turn with
  // no move passes.
  advanceSeconds(c.roll * kStep + 1.1);
  if (c.moves) {
    EXPECT_EQ(game->tokens[0][1]->getName(), c.index + c.roll == 5 ? "reached" : "inowenpath");
  } else {
    EXPECT_EQ(game->tokens[0][1]->getTag(), c.index);
    EXPECT_EQ(WhichPlayerTurn, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Rolls, HomeColumnTest,
                         testing::Values(HomeColumnCase{3, 2, true}, HomeColumnCase{3, 3, false},
                                         HomeColumnCase{0, 5, true}, HomeColumnCase{4, 2, false},
                                         HomeColumnCase{1, 1, true}),
                         [](const testing::TestParamInfo<HomeColumnCase>& info) {
                           return "index_" + std::to_string(info.param.index) + "_roll_" +
                                  std::to_string(info.param.roll);
                         });

// The expected order begins with the seat that starts, so five entries take four rolls.
struct TurnOrderCase {
  int players;
  int finishedSeat;  // -1 for none
  std::vector<int> order;
};

class TurnOrderTest : public LocalGameTest, public testing::WithParamInterface<TurnOrderCase> {};

TEST_P(TurnOrderTest, TheTurnGoesRoundTheSeatsStillPlaying) {
  const TurnOrderCase& c = GetParam();
  startGame(8, c.players);
  if (c.finishedSeat >= 0) {
    for (int k = 0; k < 4; ++k)
      place(c.finishedSeat, k, "reached", 5);
    // Set by hand to match the four tokens just placed on the finish, since no move was played to
    // count the seat as finished.
    game->finishedCount = 1;
  }
  std::vector<int> seen{WhichPlayerTurn};
  // A 1 moves nothing, because the tokens are either in the yard or already home, so one roll and
  // one second hand the turn on. With seat 0 finished from the start, it still has its opening
  // turn and is skipped from the second round: 0, 1, 2, 3, 1, 2.
  while (seen.size() < c.order.size()) {
    rollByTap(1);
    advanceSeconds(1.0);
    seen.push_back(WhichPlayerTurn);
  }
  EXPECT_EQ(seen, c.order);
}

INSTANTIATE_TEST_SUITE_P(
    Seats, TurnOrderTest,
    testing::Values(TurnOrderCase{2, -1, {0, 2, 0, 2, 0}}, TurnOrderCase{3, -1, {0, 1, 2, 0, 1}},
                    TurnOrderCase{4, -1, {0, 1, 2, 3, 0}}, TurnOrderCase{4, 2, {0, 1, 3, 0, 1, 3}},
                    TurnOrderCase{4, 0, {0, 1, 2, 3, 1, 2}}),
    [](const testing::TestParamInfo<TurnOrderCase>& info) {
      const TurnOrderCase& c = info.param;
      return std::to_string(c.players) + "_players" +
             (c.finishedSeat < 0 ? std::string()
                                 : "_seat_" + std::to_string(c.finishedSeat) + "_finished");
    });

// With three tokens home there is a single token to move, so no roll here needs a tap. Three sixes
// in a row carry it from 1 to 1 + 18 = 19, and the 2 that follows ends the turn.
TEST_F(LocalGameTest, EverySixRollsAgainWithoutLimit) {
  startGame(8, 2);
  place(0, 0, "outhouse", 1);
  for (int k = 1; k < 4; ++k)
    place(0, k, "reached", 5);
  for (int i = 0; i < 3; ++i) {
    rollByTap(6);
    advanceSeconds(6 * kStep + 0.05);
    EXPECT_EQ(WhichPlayerTurn, 0);
    EXPECT_TRUE(game->diceReady);
  }
  EXPECT_EQ(game->tokens[0][0]->getTag(), 19);
  rollByTap(2);
  advanceSeconds(2 * kStep + 0.05);
  EXPECT_EQ(WhichPlayerTurn, 2);
}

TEST_F(LocalGameTest, ASeatThatFinishesWithASixRollsOnceMoreThenPasses) {
  startGame(8, 3);
  for (int k = 1; k < 4; ++k)
    place(0, k, "reached", 5);
  // From 50 the first step enters the home column at index 0 and the sixth reaches index 5, the
  // finish.
  place(0, 0, "outhouse", 50);
  rollByTap(6);
  advanceSeconds(6 * kStep + 0.05);
  EXPECT_EQ(game->homeCount[0], 4);
  EXPECT_EQ(game->finishedCount, 1);
  // Two of the three seats are still playing, so one finished seat does not end the game.
  EXPECT_FALSE(game->isGameOver());
  EXPECT_EQ(winnerStack, std::vector<std::string>{"Ann"});
  EXPECT_EQ(WhichPlayerTurn, 0);
  EXPECT_TRUE(game->diceReady);
  // The extra roll is a 6 as well, but with all four tokens home there is nothing to choose or
  // move, so the turn passes after the usual second.
  rollByTap(6);
  EXPECT_FALSE(game->waitForChoice);
  advanceSeconds(1.0);
  EXPECT_EQ(WhichPlayerTurn, 1);
}

TEST_F(LocalGameTest, AgainstTheComputerTheTurnAlternatesWithoutHumanTapsForTheComputer) {
  startGame(7, 2);
  rollByTap(2);
  advanceSeconds(1.0);
  ASSERT_EQ(WhichPlayerTurn, 2);
  // The value is queued before the computer's half second is up, so that its own roll takes the 3.
  // With its tokens in the yard, the 3 moves nothing and the turn comes back.
  scriptDice({3});
  tapDie();
  EXPECT_EQ(countEffect("dice.mp3"), 1) << "the human cannot roll for the computer";
  advanceSeconds(0.45);
  EXPECT_EQ(countEffect("dice.mp3"), 1);
  advanceSeconds(0.1);
  EXPECT_EQ(countEffect("dice.mp3"), 2) << "the computer rolls 0.5 s after its turn starts";
  advanceSeconds(kRollEvaluated + 1.0);
  EXPECT_EQ(WhichPlayerTurn, 0);
  advanceSeconds(5);
  EXPECT_EQ(countEffect("dice.mp3"), 2) << "the human's roll waits for a tap";
  EXPECT_TRUE(game->diceReady);
}

// Tokens 0 and 1 can both move by 5, which keeps the choice open while the wrong taps are tried.
// Token 2 cannot, as 2 + 5 passes index 5.
TEST_F(LocalGameTest, TapsTheBoardMustIgnore) {
  startGame(8, 2);
  place(0, 0, "outhouse", 3);
  place(0, 1, "outhouse", 20);
  place(0, 2, "inowenpath", 2);  // a 5 cannot move it

  scriptDice({5});
  tapDie();
  tapDie();  // the roll is running
  EXPECT_EQ(countEffect("dice.mp3"), 1);
  advanceSeconds(kRollEvaluated);
  ASSERT_TRUE(game->waitForChoice);
  EXPECT_FALSE(ringShown(0, 2));

  tapToken(0, 3);       // in the yard, and the roll is not a 6
  tapHomeSquare(0, 2);  // not highlighted
  tapSquare(30);        // nobody there
  advanceSeconds(1);
  EXPECT_TRUE(game->waitForChoice);
  EXPECT_EQ(game->tokens[0][3]->getName(), "inhouse");
  EXPECT_EQ(game->tokens[0][2]->getTag(), 2);

  // With a popup open the board takes no tap at all.
  auto popup = engine::Node::create();
  game->addChild(popup.get(), kPopupZOrder, kPopupTag);
  tapSquare(20);
  EXPECT_TRUE(game->waitForChoice);
  game->removeChild(popup.get());

  // The same tap that did nothing under the popup now works, so it was the popup that blocked it.
  // Token 1 goes from 20 to 25.
  tapSquare(20);
  EXPECT_FALSE(game->waitForChoice);
  advanceSeconds(5 * kStep + 0.05);
  EXPECT_EQ(game->tokens[0][1]->getTag(), 25);
  EXPECT_EQ(game->tokens[0][0]->getTag(), 3);
}

TEST_F(LocalGameTest, TwoOwnTokensOnATappedSquareMoveTheLowerOne) {
  startGame(8, 2);
  // Token 2 is placed before token 1, so the result shows that the lower index decides and not the
  // order of arrival.
  place(0, 2, "outhouse", 4);
  place(0, 1, "outhouse", 4);
  place(0, 3, "inowenpath", 1);
  rollByTap(2);
  tapSquare(4);
  advanceSeconds(2 * kStep + 0.05);
  EXPECT_EQ(game->tokens[0][1]->getTag(), 6);
  EXPECT_EQ(game->tokens[0][2]->getTag(), 4);
  EXPECT_EQ(game->tokens[0][2]->getScale(), 1.0f) << "alone again on its square";

  // A home-column token is chosen by its home square.
  advanceSeconds(1);
  rollByTap(1);  // seat 2: nothing to move
  advanceSeconds(1);
  ASSERT_EQ(WhichPlayerTurn, 0);
  rollByTap(2);
  tapHomeSquare(0, 1);
  advanceSeconds(2 * kStep + 0.05);
  EXPECT_EQ(game->tokens[0][3]->getTag(), 3);
}

TEST_F(LocalGameTest, TheDropButtonOpensAndClosesTheTopBar) {
  startGame(8, 4);
  const engine::Vec2 closed = game->topBar->getPosition();
  tapNode(game->dropButton);
  // The tag switches at the tap, 0 for open and 1 for closed, while the bar is still sliding. A
  // tap during the slide changes nothing and plays no sound, hence two sounds for three taps.
  EXPECT_EQ(game->topBar->getTag(), 0);
  EXPECT_TRUE(game->dropButton->isFlippedY());
  tapNode(game->dropButton);  // still moving: ignored
  advanceSeconds(0.25);
  EXPECT_EQ(game->topBar->getPosition(), closed + engine::Vec2(0, -104));
  tapNode(game->dropButton);
  advanceSeconds(0.25);
  EXPECT_EQ(game->topBar->getTag(), 1);
  EXPECT_FALSE(game->dropButton->isFlippedY());
  EXPECT_EQ(game->topBar->getPosition(), closed);
  EXPECT_EQ(countEffect("btn.mp3"), 2);

  // The back button answers with the player list of a four-player pass-and-play game.
  tapNode(game->backButton);
  EXPECT_EQ(countEffect("btn.mp3"), 3);
  EXPECT_NE(dynamic_cast<RemovePlayerScreen*>(game->getChildByTag(kPopupTag)), nullptr);
}

}  // namespace
