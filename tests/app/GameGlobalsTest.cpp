// The shared values as the library loads them, and the board geometry computed from its origin.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/app/GameGlobals.h"

namespace {

// Only reads the globals, so it passes while nothing earlier in the process has left one changed.
// A test that writes any of them has to put it back, as StartupTest's fixture does for zipFlag,
// isIphone and I5Width.
TEST(GameGlobalsTest, SharedValuesStartAsListed) {
  EXPECT_EQ(selectedType, 0);
  EXPECT_EQ(GameType, 0);
  EXPECT_EQ(PlayerType, 0);
  EXPECT_EQ(tableLimit, 0);
  EXPECT_EQ(WhichPlayerTurn, 0);
  EXPECT_EQ(selectedColor, 0);
  EXPECT_EQ(tempSoundCounter, 0);
  EXPECT_EQ(gamePause, 0);
  EXPECT_EQ(zipFlag, 0);
  EXPECT_TRUE(isMusic);
  EXPECT_FALSE(isIphone);
  EXPECT_EQ(I5Width, 0.0f);
  EXPECT_EQ(I5Height, 0.0f);
  EXPECT_EQ(myFacebookListener, nullptr);
  // An empty slot is -1 in coloreStack and an empty string in the two user stacks, so code that
  // fills a seat has to set them together.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(coloreStack[i], -1) << "unused rows";
    EXPECT_TRUE(userNameStack[i].empty());
    EXPECT_TRUE(userIdStack[i].empty()) << "no player in the seat";
    EXPECT_FALSE(RamovePlayer[i]);
  }
  EXPECT_TRUE(winnerStack.empty());
  EXPECT_TRUE(activeUsersId.empty());
  const int fees[10] = {0, 50, 100, 200, 500, 1000, 3000, 5000, 8000, 10000};
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(entryFee[i], fees[i]) << "table " << i;
}

// The squares are listed in index order. Neighbours are mostly 50 apart along one axis, but at the
// four inner corners both coordinates change: square 4 at (334, 412) is followed by square 5 at
// (284, 462), about 70.7 away. That is why the whole table is spelled out instead of testing for
// an even step.
TEST(GameGlobalsTest, TrackSquaresLieWhereTheBoardPaintsThem) {
  const float expected[52][2] = {
      {334, 212}, {334, 262}, {334, 312}, {334, 362}, {334, 412}, {284, 462}, {234, 462},
      {184, 462}, {134, 462}, {84, 462},  {34, 462},  {34, 512},  {34, 562},  {84, 562},
      {134, 562}, {184, 562}, {234, 562}, {284, 562}, {334, 612}, {334, 662}, {334, 712},
      {334, 762}, {334, 812}, {334, 862}, {384, 862}, {434, 862}, {434, 812}, {434, 762},
      {434, 712}, {434, 662}, {434, 612}, {484, 562}, {534, 562}, {584, 562}, {634, 562},
      {684, 562}, {734, 562}, {734, 512}, {734, 462}, {684, 462}, {634, 462}, {584, 462},
      {534, 462}, {484, 462}, {434, 412}, {434, 362}, {434, 312}, {434, 262}, {434, 212},
      {434, 162}, {384, 162}, {334, 162}};
  auto track = computeTrackPositions();
  // A fatal check, because the loop below indexes up to 51 and would read past the end of a
  // shorter vector.
  ASSERT_EQ(track.size(), 52u);
  for (int i = 0; i < 52; ++i) {
    EXPECT_EQ(track[i], engine::Vec2(expected[i][0], expected[i][1])) << "square " << i;
  }
  // The last square closes the loop one step before square 0.
  EXPECT_FLOAT_EQ(track[51].distance(track[0]), 50);
}

// Five steps of 50 separate the first and last of the six squares: for seat 0, y runs from 212 to
// 462.
TEST(GameGlobalsTest, HomeColumnsRunFromTheTurnInSquareToTheCentre) {
  auto home = computeHomePathPositions();
  auto track = computeTrackPositions();
  const engine::Vec2 first[4] = {{384, 212}, {84, 512}, {384, 812}, {684, 512}};
  const engine::Vec2 last[4] = {{384, 462}, {334, 512}, {384, 562}, {434, 512}};
  ASSERT_EQ(home.size(), 4u);
  for (int s = 0; s < 4; ++s) {
    ASSERT_EQ(home[s].size(), 6u);
    EXPECT_EQ(home[s][0], first[s]) << "seat " << s;
    EXPECT_EQ(home[s][5], last[s]) << "seat " << s;
    // turnBlock holds indexes into the track, which ties the two tables together. For seat 0 the
    // column starts at (384, 212), and square 50 at (384, 162) is one such neighbour.
    EXPECT_FLOAT_EQ(track[turnBlock[s]].distance(home[s][0]), 50) << "seat " << s;
  }
}

TEST(GameGlobalsTest, StoredTablesGiveTheirDesignPoints) {
  // The stored entries are not design points themselves and have to pass through designPoint
  // first. The fractional results are floats, hence the tolerance of a thousandth rather than
  // equality.
  auto near = [](engine::Vec2 stored, float x, float y) {
    engine::Vec2 p = designPoint(stored);
    return std::abs(p.x - x) < 1e-3f && std::abs(p.y - y) < 1e-3f;
  };
  EXPECT_TRUE(near(posCookie[0], 211.06f, 238.122f));
  EXPECT_TRUE(near(posCookie[15], 658.851f, 238.122f));
  // The same point as the end of seat 1's home column in the test above.
  EXPECT_TRUE(near(posCookieReached[6], 334, 512));
  EXPECT_TRUE(near(posPlayerDetail[1], 152.71f, 949.429f));
  EXPECT_TRUE(near(posPlayerProfile[2], 663.858f, 972.78f));
  EXPECT_TRUE(near(posPlayerName[3], 662.858f, 32.9f));
  EXPECT_TRUE(near(posDice[0], 228.569f, 64.773f));
  EXPECT_TRUE(near(posPlayerProgress2[2], 663.858f, 957.531f));
  for (int i = 0; i < 16; ++i) {
    // Compared in stored form, without designPoint, so a change to one table has to be made in its
    // twin too.
    EXPECT_EQ(posCookie2[i], posCookie[i]);
    EXPECT_EQ(posCookieReached2[i], posCookieReached[i]);
  }
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(posPlayerDetail2[s], posPlayerDetail[s]);
    EXPECT_EQ(posPlayerProfile2[s], posPlayerProfile[s]);
    EXPECT_EQ(posPlayerName2[s], posPlayerName[s]);
    EXPECT_EQ(posPlayerDice2[s], posDice[s]);
  }
}

}  // namespace
