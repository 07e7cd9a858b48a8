// The match rules against the local game screen, which asks them at every decision: the same
// dice and the same choices, made by taps and played through the screen's animations, give the
// same board after every roll, the same turn order and the same finishing order as the rules
// alone; and the cases the cross-check reaches only by luck, set up directly.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <tuple>
#include <vector>

#include "core/rules/Rules.h"
#include "game/app/GameGlobals.h"
#include "tests/local/LocalGameFixture.h"

namespace {

using ludo::rules::Game;
using ludo::rules::Place;
using ludo::rules::Token;

Token fromScreen(engine::Sprite* t) {
  const std::string& n = t->getName();
  if (n == PlayAreaLocal::kInHouse)
    return {Place::Yard, -1};
  if (n == PlayAreaLocal::kOutHouse)
    return {Place::Track, t->getTag()};
  if (n == PlayAreaLocal::kInOwnPath)
    return {Place::Column, t->getTag()};
  return {Place::Home, 5};
}

const char* placeName(Place p) {
  switch (p) {
    case Place::Yard:
      return "yard";
    case Place::Track:
      return "track";
    case Place::Column:
      return "column";
    case Place::Home:
      return "home";
  }
  return "?";
}

class RulesCrossCheck : public LocalGameTest,
                        public testing::WithParamInterface<std::tuple<int, int>> {
 protected:
  // Waits until the screen readies its next roll (or the game ends).
  bool waitForRoll() {
    for (int i = 0; i < 200; ++i) {
      if (game->diceReady || game->isGameOver())
        return true;
      advanceSeconds(0.1);
    }
    return false;
  }

  void expectSameBoard(const Game& g, int roll) {
    for (int s : g.seats())
      for (int k = 0; k < 4; ++k) {
        const Token screen = fromScreen(game->tokens[s][k]);
        const Token rules = g.token(s, k);
        ASSERT_EQ(screen, rules) << "roll " << roll << " seat " << s << " token " << k
                                 << ": screen " << placeName(screen.place) << " " << screen.square
                                 << ", rules " << placeName(rules.place) << " " << rules.square;
      }
  }

  // The token a tap selects for the chosen one: a tap on a square takes the lowest-numbered own
  // token standing there, so the rules move that one too.
  int asTapped(const Game& g, int k) {
    const int s = g.turn();
    for (int j = 0; j < k; ++j)
      if (g.token(s, j) == g.token(s, k) && g.token(s, k).place != Place::Yard)
        return j;
    return k;
  }

  void tapChoice(const Game& g, int k) {
    const int s = g.turn();
    const Token& t = g.token(s, k);
    if (t.place == Place::Yard)
      tapToken(s, k);
    else if (t.place == Place::Track)
      tapSquare(t.square);
    else
      tapHomeSquare(s, t.square);
  }
};

TEST_P(RulesCrossCheck, SameDiceAndChoicesGiveTheSameBoardAsTheLocalGame) {
  const auto [players, seed] = GetParam();
  startGame(8, players);
  Game g(players);
  std::mt19937 rng(seed);
  const auto pick = [&](int n) { return static_cast<int>(rng() % n); };

  int roll = 0, captures = 0;
  for (; roll < 3000 && !g.over(); ++roll) {
    ASSERT_TRUE(waitForRoll()) << "roll " << roll;
    ASSERT_EQ(WhichPlayerTurn, g.turn()) << "roll " << roll;
    expectSameBoard(g, roll);
    if (HasFatalFailure())
      return;

    const int d = static_cast<int>(rng() % 6) + 1;
    rollByTap(d);
    const auto options = g.options(d);
    if (options.count == 0) {
      g.passTurn();
      continue;
    }
    int k = -1;
    if (game->waitForChoice) {
      k = asTapped(g, ludo::rules::computerChoice(g, d, pick));
      tapChoice(g, k);
    } else {
      for (int j = 0; j < 4; ++j)
        if (options.movable[j])
          k = j;
    }
    ASSERT_TRUE(options.movable[k]) << "roll " << roll;
    const auto outcome = g.move(k, d);
    captures += outcome.captured.has_value();
    if (!outcome.extraRoll)
      g.passTurn();
  }
  ASSERT_TRUE(g.over()) << "no end after " << roll << " rolls";
  EXPECT_GT(captures, 0);
  advanceSeconds(5);
  ASSERT_TRUE(game->isGameOver());
  std::vector<std::string> expected;
  for (int s : g.ranking())
    expected.push_back(playerNames[s]);
  EXPECT_EQ(winnerStack, expected);
  EXPECT_GE(g.loser(), 0);
}

INSTANTIATE_TEST_SUITE_P(Games, RulesCrossCheck,
                         testing::Combine(testing::Values(2, 3, 4), testing::Values(1, 2)));

// Sets the seat on turn and the tokens of a position.
Game position(int players, int turn,
              std::initializer_list<std::tuple<int, int, Place, int>> tokens) {
  Game g(players);
  while (g.turn() != turn)
    g.passTurn();
  for (const auto& [s, k, p, sq] : tokens)
    g.token(s, k) = {p, sq};
  return g;
}

TEST(Rules, MovesCapturesAndHome) {
  // Seat 1 wraps from 51 to 0.
  Game g = position(4, 1, {{1, 0, Place::Track, 50}});
  g.move(0, 4);
  EXPECT_EQ(g.token(1, 0), (Token{Place::Track, 2}));

  // From the turn-in square a 6 goes straight home and gives another roll.
  g = position(4, 0, {{0, 0, Place::Track, 50}});
  auto out = g.move(0, 6);
  EXPECT_TRUE(out.reachedHome);
  EXPECT_TRUE(out.extraRoll);

  // A lone opponent on an unsafe square goes back; on a safe square, or two of them, stay.
  g = position(4, 0, {{0, 0, Place::Track, 26}, {2, 0, Place::Track, 30}});
  out = g.move(0, 4);
  ASSERT_TRUE(out.captured);
  EXPECT_EQ(*out.captured, std::make_pair(2, 0));
  EXPECT_EQ(g.token(2, 0).place, Place::Yard);
  EXPECT_TRUE(out.extraRoll);

  g = position(4, 0, {{0, 0, Place::Track, 4}, {1, 0, Place::Track, 8}});
  EXPECT_FALSE(g.move(0, 4).captured);

  g = position(4, 0,
               {{0, 0, Place::Track, 27}, {2, 0, Place::Track, 30}, {2, 1, Place::Track, 30}});
  out = g.move(0, 3);
  EXPECT_FALSE(out.captured);
  EXPECT_FALSE(out.extraRoll);

  // A column token may not pass the last square.
  g = position(4, 0, {{0, 0, Place::Column, 3}});
  EXPECT_TRUE(g.options(2).movable[0]);
  EXPECT_FALSE(g.options(3).movable[0]);
  // A 6 marks the yard tokens; anything else leaves a yard-only seat nothing.
  EXPECT_EQ(Game(4).options(6).count, 4);
  EXPECT_EQ(Game(4).options(3).count, 0);
}

TEST(Rules, ComputerChoice) {
  const auto first = [](int) { return 0; };
  struct Case {
    const char* what;
    std::vector<std::tuple<int, int, Place, int>> tokens;
    int die;
    int expected;
  };
  const std::vector<Case> cases = {
      {"a six brings a yard token out before a capture",
       {{0, 1, Place::Track, 3}, {1, 0, Place::Track, 9}},
       6,
       0},
      {"a capture of a lone opponent",
       {{0, 0, Place::Track, 1},
        {0, 1, Place::Track, 2},
        {1, 0, Place::Track, 6},
        {0, 2, Place::Home, 5},
        {0, 3, Place::Home, 5}},
       4,
       1},
      {"no capture on a safe square: the home stretch decides",
       {{0, 0, Place::Track, 1},
        {0, 1, Place::Track, 17},
        {1, 0, Place::Track, 21},
        {0, 2, Place::Column, 0},
        {0, 3, Place::Home, 5}},
       4,
       2},
      {"no capture of two opponents: the home stretch decides",
       {{0, 0, Place::Track, 2},
        {1, 0, Place::Track, 6},
        {1, 1, Place::Track, 6},
        {0, 1, Place::Column, 1},
        {0, 2, Place::Home, 5},
        {0, 3, Place::Home, 5}},
       4,
       1},
      {"the turn-in square with a six goes home",
       {{0, 0, Place::Track, 10},
        {0, 1, Place::Track, 50},
        {0, 2, Place::Home, 5},
        {0, 3, Place::Home, 5}},
       6,
       1},
  };
  for (const Case& c : cases) {
    std::vector<std::tuple<int, int, Place, int>> t = c.tokens;
    Game g(4);
    for (const auto& [s, k, p, sq] : t)
      g.token(s, k) = {p, sq};
    EXPECT_EQ(ludo::rules::computerChoice(g, c.die, first), c.expected) << c.what;
  }
}

TEST(Rules, EndingsByFinishingAndByLeaving) {
  // Three players: the second seat to finish ends the match; the third is the loser.
  Game g = position(3, 0,
                    {{0, 0, Place::Column, 4},
                     {0, 1, Place::Home, 5},
                     {0, 2, Place::Home, 5},
                     {0, 3, Place::Home, 5},
                     {1, 0, Place::Column, 4},
                     {1, 1, Place::Home, 5},
                     {1, 2, Place::Home, 5},
                     {1, 3, Place::Home, 5}});
  EXPECT_TRUE(g.move(0, 1).seatFinished);
  EXPECT_FALSE(g.over());
  g.passTurn();
  EXPECT_EQ(g.turn(), 1);
  const auto last = g.move(0, 1);
  EXPECT_TRUE(last.over);
  EXPECT_EQ(last.ranking, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(g.over());
  EXPECT_EQ(g.ranking(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(g.loser(), 2);

  // Four players: seats that left are skipped; the last one racing wins and nobody lost.
  g = Game(4);
  g.leave(1);
  g.passTurn();
  EXPECT_EQ(g.turn(), 2);
  g.leave(2);
  EXPECT_EQ(g.turn(), 3);
  g.leave(0);
  EXPECT_TRUE(g.over());
  EXPECT_EQ(g.ranking(), (std::vector<int>{3}));
  EXPECT_EQ(g.loser(), -1);
}

// The walk both boards animate: one square at a time, as the rules move a token.
TEST(Rules, AWalkGoesSquareBySquareAndAMoveCarriesItsPath) {
  using ludo::rules::step;
  struct Case {
    const char* what;
    int seat;
    Token at;
    int stepsLeft;
    std::optional<Token> next;
  };
  const Case cases[] = {
      {"square 51 is followed by 0", 1, {Place::Track, 51}, 3, Token{Place::Track, 0}},
      {"the turn-in square leads into the column",
       2,
       {Place::Track, 24},
       2,
       Token{Place::Column, 0}},
      {"another seat's turn-in square is passed",
       0,
       {Place::Track, 24},
       2,
       Token{Place::Track, 25}},
      {"up the column while the squares suffice",
       0,
       {Place::Column, 3},
       2,
       Token{Place::Column, 4}},
      {"no step past home", 0, {Place::Column, 3}, 3, std::nullopt},
      {"no walk from the yard", 0, {Place::Yard, -1}, 6, std::nullopt},
      {"no walk from home", 0, {Place::Home, 5}, 1, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(step(c.seat, c.at, c.stepsLeft), c.next) << c.what;

  Game g = position(4, 1, {{1, 0, Place::Track, 50}});
  const auto out = g.move(0, 3);
  EXPECT_EQ(out.path,
            (std::vector<Token>{{Place::Track, 51}, {Place::Track, 0}, {Place::Track, 1}}));
  g = position(4, 0, {{0, 0, Place::Yard, -1}});
  EXPECT_EQ(g.move(0, 6).path, (std::vector<Token>{Token{Place::Track, 0}}));
}

TEST(Rules, ARollMovesItsOnlyTokenByItselfUnlessItLeavesTheYard) {
  struct Case {
    const char* what;
    std::vector<std::tuple<int, int, Place, int>> tokens;
    int die;
    int only;
  };
  const std::vector<Case> cases = {
      {"one track token, the rest home",
       {{0, 0, Place::Track, 7},
        {0, 1, Place::Home, 5},
        {0, 2, Place::Home, 5},
        {0, 3, Place::Home, 5}},
       3,
       0},
      {"one yard token with a six waits for the tap",
       {{0, 1, Place::Home, 5}, {0, 2, Place::Home, 5}, {0, 3, Place::Home, 5}},
       6,
       -1},
      {"two may move", {{0, 0, Place::Track, 7}, {0, 1, Place::Track, 9}}, 2, -1},
      {"nothing may move", {}, 3, -1},
  };
  for (const Case& c : cases) {
    Game g = position(4, 0, {});
    for (const auto& [s, k, p, sq] : c.tokens)
      g.token(s, k) = {p, sq};
    EXPECT_EQ(g.options(c.die).onlyMove(), c.only) << c.what;
  }
}

}  // namespace
