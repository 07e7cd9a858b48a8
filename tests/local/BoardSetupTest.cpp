// How the board is laid out for each kind of game, player count and colour.
#include <gtest/gtest.h>

#include <string>

#include "game/app/GameGlobals.h"
#include "tests/local/LocalGameFixture.h"

namespace {

using engine::Vec2;

// Each axis may differ by 0.01, which leaves room for float rounding. A mismatch is reported with
// the label and the test goes on.
void expectAt(Vec2 actual, Vec2 expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, 0.01) << what;
  EXPECT_NEAR(actual.y, expected.y, 0.01) << what;
}

// One game set-up and the names expected on its seats. Type 7 is played against the computer and
// type 8 is pass and play; colour is the one seat 0 gets, and the other seats follow from it.
struct SetupCase {
  int gameType;
  int players;
  int colour;
  const char* names[4];  // "" for a seat not in play
  bool fillsRemovalLists;
};

class BoardSetupTest : public LocalGameTest, public testing::WithParamInterface<SetupCase> {};

TEST_P(BoardSetupTest, SeatsGetTheirColourNameAndYard) {
  const SetupCase& c = GetParam();
  startGame(c.gameType, c.players, c.colour);

  EXPECT_FLOAT_EQ(game->boardSprite->getRotation(), -90.0f * c.colour);
  for (int s = 0; s < 4; ++s) {
    const std::string seat = "seat " + std::to_string(s);
    // Colours run on from seat 0 and wrap: with colour 3 the seats get 3, 0, 1 and 2.
    const int colour = (c.colour + s) % 4;
    EXPECT_EQ(game->seatColors[s], colour) << seat;
    const bool inPlay = std::string(c.names[s]).size() > 0;
    EXPECT_EQ(game->isSeatInPlay(s), inPlay) << seat;
    EXPECT_EQ(game->nameLabels[s]->getString(), c.names[s]) << seat;
    EXPECT_EQ(nameForRemove[s], c.fillsRemovalLists ? c.names[s] : "") << seat;
    // startGame resets these colours to 0, which is also a real colour, so they are compared only
    // where the game fills them in.
    if (c.fillsRemovalLists) {
      EXPECT_EQ(colorForRemove[s], colour) << seat;
    }
    for (int k = 0; k < 4; ++k) {
      engine::Sprite* t = game->tokens[s][k];
      EXPECT_EQ(t->getName(), "inhouse");
      EXPECT_EQ(t->getTag(), -1);
      EXPECT_EQ(t->getFileName(), "token_" + std::to_string(colour) + ".png");
      EXPECT_FALSE(ringShown(s, k));
      // posCookie holds four yard slots per seat, so seat 2, token 3 uses entry 11. A seat out of
      // play still has its tokens, parked off the board.
      expectAt(
          t->getPosition(),
          inPlay ? game->toScreen(designPoint(posCookie[4 * s + k])) : PlayAreaLocal::kOffBoard,
          seat + " token " + std::to_string(k));
    }
    if (!inPlay) {
      expectAt(game->panels[s]->getPosition(), PlayAreaLocal::kOffBoard, seat + " panel");
      expectAt(game->avatars[s]->getPosition(), PlayAreaLocal::kOffBoard, seat + " avatar");
      expectAt(game->nameLabels[s]->getPosition(), PlayAreaLocal::kOffBoard, seat + " name");
    }
  }
  EXPECT_EQ(game->dieSprite->getFileName(), "dice_" + std::to_string(c.colour) + "_1.png");
  expectAt(game->dieSprite->getPosition(), game->toScreen(designPoint(posDice[0])), "die");
}

// With colour 3 and three players the seats have colours 3, 0 and 1, so those entries give Dee,
// Ann and Bob. The two-player case uses colour 1, where a lookup by colour would put Bob on seat 0
// instead of Ann.
INSTANTIATE_TEST_SUITE_P(
    Games, BoardSetupTest,
    testing::Values(SetupCase{7, 2, 0, {"Player", "", "Computer", ""}, false},
                    SetupCase{7, 3, 1, {"Player", "Computer 1", "Computer 2", ""}, false},
                    SetupCase{7, 4, 2, {"Player", "Computer 1", "Computer 2", "Computer 3"}, false},
                    // Two players: the names of entries 0 and 2, whatever the colours.
                    SetupCase{8, 2, 1, {"Ann", "", "Cid", ""}, false},
                    // Three or four players: each seat takes the name of its colour.
                    SetupCase{8, 3, 3, {"Dee", "Ann", "Bob", ""}, true},
                    SetupCase{8, 4, 0, {"Ann", "Bob", "Cid", "Dee"}, true}),
    [](const testing::TestParamInfo<SetupCase>& info) {
      const SetupCase& c = info.param;
      // Test names allow no spaces, so the first case becomes computer_2_players_colour_0.
      return caseName((c.gameType == 7 ? "computer " : "pass and play ") +
                      std::to_string(c.players) + " players colour " + std::to_string(c.colour));
    });

TEST_F(LocalGameTest, SquaresFollowTheTrackAndMoveUpOnATallScreen) {
  bootDirector(1080, 2340);
  startGame(8, 4);
  // Half the height beyond 1024: the window is about 1664 high here, and (1664 - 1024) / 2 = 320.
  const float lift = (director()->getWinSize().height - 1024) / 2;
  EXPECT_NEAR(lift, 320, 0.5);

  ASSERT_EQ(game->squareSprites.size(), 52u);
  const auto track = computeTrackPositions();
  for (int q = 0; q < 52; ++q) {
    engine::Sprite* square = game->squareSprites[q];
    EXPECT_EQ(square->getTag(), q);
    // The safe squares are 0, 13, 26 and 39, and the one 8 further on from each, as in 39 + 8 =
    // 47.
    const bool safe =
        q == 0 || q == 8 || q == 13 || q == 21 || q == 26 || q == 34 || q == 39 || q == 47;
    EXPECT_EQ(square->getName(), safe ? "safeblock" : "") << q;
    expectAt(square->getPosition(), Vec2(track[q].x, track[q].y + lift), "square");
  }
  expectAt(game->squareSprites[5]->getPosition(), Vec2(284, 462 + lift), "square 5");
  expectAt(game->squareSprites[51]->getPosition(), Vec2(334, 162 + lift), "square 51");
  expectAt(game->homeSquareSprites[1][5]->getPosition(), Vec2(334, 512 + lift), "seat 1 home");
  expectAt(game->homeSquareSprites[2][0]->getPosition(), Vec2(384, 812 + lift), "seat 2 column");
  expectAt(game->tokens[0][0]->getPosition(), Vec2(211.06f, 238.122f + lift), "yard slot");
}

TEST_F(LocalGameTest, ATurnLeftOverFromAnotherModeStartsWithSeatZero) {
  // Only seats 0 and 2 play here, so 1 is an empty seat, while -1 and 7 are no seat at all.
  for (int leftOver : {-1, 1, 7}) {
    startGame(7, 2, 0, leftOver);
    EXPECT_EQ(WhichPlayerTurn, 0) << leftOver;
    expectAt(game->dieSprite->getPosition(), game->toScreen(designPoint(posDice[0])), "die");
  }
}

TEST_F(LocalGameTest, TheBuiltBoardWaitsForTheFirstTap) {
  startGame(7, 4, 0, 0);
  // Longer than a whole roll, so a die that started by itself would have played its sound by now.
  advanceSeconds(5);
  EXPECT_TRUE(game->diceReady);
  EXPECT_EQ(countEffect("dice.mp3"), 0);
  EXPECT_EQ(WhichPlayerTurn, 0);
  // Only the seat to roll blinks.
  for (int s = 0; s < 4; ++s)
    EXPECT_EQ(game->panels[s]->getChildren().front()->getNumberOfRunningActions(), s == 0 ? 1 : 0);
}

}  // namespace
