/*
 * Holds the values that screens pass to one another and produces the board's coordinates. One
 * screen writes a choice here, such as the mode or colour, and a later one reads it; these are
 * plain variables, so a change of scene alone does not reset them. The fixed tables keep y
 * measured from the top and need designPoint() before use. The two compute functions return design
 * points already, and flipping those again would mirror the board.
 */
#include "game/app/GameGlobals.h"

// ColorSelection::play() branches on this value: 1 builds the local game, 3 opens the table popup
// and 4 connects for a private room. Any other value is logged and leads nowhere.
int selectedType = 0;
int GameType = 0;
int PlayerType = 0;
int tableLimit = 0;
int WhichPlayerTurn = 0;
int selectedColor = 0;
int tempSoundCounter = 0;

std::string userNameStack[4];
// -1 lies outside the colour indices 0 to 3 that ColorSelection stores in selectedColor, so an
// unfilled entry differs from colour 0.
int coloreStack[4] = {-1, -1, -1, -1};
std::string userIdStack[4];
std::string userFbIdStack[4];
int userImageIdStack[4] = {0, 0, 0, 0};
std::vector<std::string> activeUsersId;
std::vector<std::string> activeUsersName;
std::vector<std::string> activeUsersFbId;
std::vector<int> activeUsersImageId;
std::vector<std::string> winnerStack;
std::string nameForRemove[4];
int colorForRemove[4] = {0, 0, 0, 0};
bool RamovePlayer[4] = {false, false, false, false};
int SelectedPlayer = 0;

int entryFee[10] = {0, 50, 100, 200, 500, 1000, 3000, 5000, 8000, 10000};
int entryFeeAmount = 0;
bool isRoomCreate = false;
std::string roomCode;
int turnRemainSec = 0;
std::string multiResponse;
int multiWinAmount = 0;
int gamePause = 0;

bool isMusic = true;
// Atomic because the host raises it from its own thread while testSplash::update() polls it. Only
// the value 1 counts as a notice there, and taking it puts 0 back.
std::atomic<int> zipFlag{0};
bool isIphone = false;
float I5Width = 0;
float I5Height = 0;
MyFacebookListener* myFacebookListener = nullptr;

namespace {

// Written as design points (y up) and stored from the top, as the tables are kept.
constexpr engine::Vec2 fromTop(float x, float designY) { return {x, 1024.0f - designY}; }

}  // namespace

// The tables are macros so that two arrays can start from one list. This one runs in groups of
// four: entries 0 to 3 lie bottom left, 4 to 7 top left, 8 to 11 top right and 12 to 15 bottom
// right. The order of corners inside a group differs from group to group. An entry written with y
// 238.122 is stored as 785.878, and designPoint() brings back 238.122.
#define LUDO_COOKIE_TABLE                                                                   \
  {                                                                                          \
    fromTop(211.06f, 238.122f), fromTop(211.06f, 340.489f), fromTop(108.693f, 340.489f),     \
        fromTop(108.027f, 237.456f), fromTop(108.027f, 685.374f), fromTop(211.06f, 686.04f), \
        fromTop(211.06f, 788.407f), fromTop(108.693f, 788.407f),                             \
        fromTop(556.484f, 788.407f), fromTop(555.818f, 685.374f),                            \
        fromTop(658.851f, 686.04f), fromTop(658.851f, 788.407f),                             \
        fromTop(658.851f, 340.489f), fromTop(556.484f, 340.489f),                            \
        fromTop(555.818f, 237.456f), fromTop(658.851f, 238.122f)                             \
  }
// Also groups of four, clustered around the last home squares in the order of
// computeHomePathPositions(): below, left of, above and right of the centre (384, 512).
#define LUDO_REACHED_TABLE                                                                  \
  {                                                                                          \
    fromTop(384, 489.803f), fromTop(360.944f, 464.75f), fromTop(384.383f, 461.125f),         \
        fromTop(407.886f, 464.75f), fromTop(360.499f, 512.383f), fromTop(337.999f, 534.931f), \
        fromTop(334, 512), fromTop(337.999f, 488.972f), fromTop(384.383f, 535.885f),         \
        fromTop(407.886f, 559.445f), fromTop(384.001f, 563.07f), fromTop(360.519f, 558.695f), \
        fromTop(407.886f, 512.1f), fromTop(431.234f, 489.803f), fromTop(435.792f, 512.1f),   \
        fromTop(431.075f, 534.197f)                                                          \
  }
// The four-entry tables go round the board from bottom left to top left, top right and bottom
// right, the same order as the groups of the cookie table.
#define LUDO_DETAIL_TABLE                                                           \
  {                                                                                  \
    fromTop(152.71f, 55.974f), fromTop(152.71f, 949.429f), fromTop(613.179f, 949.429f), \
        fromTop(613.179f, 55.974f)                                                   \
  }
#define LUDO_PROFILE_TABLE                                                           \
  {                                                                                   \
    fromTop(99.833f, 81.24f), fromTop(99.833f, 972.78f), fromTop(663.858f, 972.78f),  \
        fromTop(663.858f, 81.24f)                                                     \
  }
// Each point lies 1 to the left of and 48.34 below the profile point with the same index, so the
// two tables have to be moved together.
#define LUDO_NAME_TABLE                                                              \
  {                                                                                   \
    fromTop(98.833f, 32.9f), fromTop(98.833f, 924.44f), fromTop(662.858f, 924.44f),   \
        fromTop(662.858f, 32.9f)                                                      \
  }
#define LUDO_DICE_TABLE                                                                 \
  {                                                                                      \
    fromTop(228.569f, 64.773f), fromTop(228.569f, 958.011f), fromTop(537.286f, 958.011f), \
        fromTop(537.286f, 64.773f)                                                       \
  }

engine::Vec2 posCookie[16] = LUDO_COOKIE_TABLE;
engine::Vec2 posCookieReached[16] = LUDO_REACHED_TABLE;
engine::Vec2 posPlayerDetail[4] = LUDO_DETAIL_TABLE;
engine::Vec2 posPlayerProfile[4] = LUDO_PROFILE_TABLE;
engine::Vec2 posPlayerName[4] = LUDO_NAME_TABLE;
engine::Vec2 posDice[4] = LUDO_DICE_TABLE;
// These arrays have their own storage: they start equal to the first set, but a write to one set
// does not show in the other.
engine::Vec2 posCookie2[16] = LUDO_COOKIE_TABLE;
engine::Vec2 posCookieReached2[16] = LUDO_REACHED_TABLE;
engine::Vec2 posPlayerDetail2[4] = LUDO_DETAIL_TABLE;
engine::Vec2 posPlayerProfile2[4] = LUDO_PROFILE_TABLE;
engine::Vec2 posPlayerName2[4] = LUDO_NAME_TABLE;
engine::Vec2 posPlayerDice2[4] = LUDO_DICE_TABLE;
// Each point lies 15.249 below the profile point with the same index, for example 81.24 - 65.991.
engine::Vec2 posPlayerProgress2[4] = {fromTop(99.833f, 65.991f), fromTop(99.833f, 957.531f),
                                      fromTop(663.858f, 957.531f), fromTop(663.858f, 65.991f)};

std::vector<engine::Vec2> computeTrackPositions() {
  // The step taken from square i to square i + 1, as (dx, dy) in squares.
  auto step = [](int i) -> engine::Vec2 {
    // The walk goes clockwise from (334, 212): four squares up to square 4 at (334, 412),
    // diagonally to square 5 at (284, 462), then left to square 10 at (34, 462). The diagonal
    // steps at 4, 17, 30 and 43 cut the inner corners, so no square sits in the corner itself.
    if (i <= 3) return {0, 1};
    if (i == 4) return {-1, 1};
    if (i <= 9) return {-1, 0};
    if (i <= 11) return {0, 1};
    if (i <= 16) return {1, 0};
    if (i == 17) return {1, 1};
    if (i <= 22) return {0, 1};
    if (i <= 24) return {1, 0};
    if (i <= 29) return {0, -1};
    if (i == 30) return {1, -1};
    if (i <= 35) return {1, 0};
    if (i <= 37) return {0, -1};
    if (i <= 42) return {-1, 0};
    if (i == 43) return {-1, -1};
    if (i <= 48) return {0, -1};
    // Reached for i = 49 and 50, which lead from (434, 162) to square 51 at (334, 162).
    return {-1, 0};
  };
  std::vector<engine::Vec2> track(52);
  track[0] = kTrackOrigin;
  // The loop stops at i = 50 because it writes entry i + 1 and the last entry is 51. The closing
  // step from square 51 to square 0 goes up, which step() does not provide, so code that walks
  // past 51 has to wrap the index itself.
  for (int i = 0; i < 51; ++i) track[i + 1] = track[i] + step(i) * kSquareSize;
  return track;
}

std::vector<std::vector<engine::Vec2>> computeHomePathPositions() {
  // Each column starts one square inward from the seat's turnBlock square: seat 0 leaves the track
  // at square 50, (384, 162), and enters at (384, 212).
  const engine::Vec2 first[4] = {{384, 212}, {84, 512}, {384, 812}, {684, 512}};
  const engine::Vec2 dir[4] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  std::vector<std::vector<engine::Vec2>> home(4, std::vector<engine::Vec2>(6));
  // Index 5 ends 250 further along, so seat 0 finishes at (384, 462) and seat 1 at (334, 512),
  // each one square short of the centre.
  for (int s = 0; s < 4; ++s)
    for (int h = 0; h < 6; ++h) home[s][h] = first[s] + dir[s] * (kSquareSize * h);
  return home;
}
