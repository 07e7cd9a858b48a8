// The process-wide values that screens hand to one another, and the board's position tables.
// Read and written on the engine thread only (zipFlag is the one exception: the host's unpack
// callback sets it).
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "core/rules/Board.h"
#include "platform/engine/base/Geometry.h"

class MyFacebookListener;

// The values of selectedType: the way to play chosen in the main menu.
inline constexpr int kModeComputer = 1;
inline constexpr int kModePassAndPlay = 2;
inline constexpr int kModeOnline = 3;
inline constexpr int kModePrivateRoom = 4;
// The values of GameType for a local game.
inline constexpr int kGameComputer = 7;
inline constexpr int kGamePassAndPlay = 8;
// PlayerType is the number of players plus this offset.
inline constexpr int kPlayerTypeOffset = 2;
inline constexpr int kTwoPlayers = 2 + kPlayerTypeOffset;
inline constexpr int kThreePlayers = 3 + kPlayerTypeOffset;
inline constexpr int kFourPlayers = 4 + kPlayerTypeOffset;

// Game mode and turn.
extern int selectedType;
extern int GameType;
extern int PlayerType;
extern int tableLimit;
extern int WhichPlayerTurn;
extern int selectedColor;
extern int tempSoundCounter;

// Players.
extern std::string userNameStack[4];
extern int coloreStack[4];
extern std::string userIdStack[4];
extern std::string userFbIdStack[4];
extern int userImageIdStack[4];
extern std::vector<std::string> activeUsersId;
extern std::vector<std::string> activeUsersName;
extern std::vector<std::string> activeUsersFbId;
extern std::vector<int> activeUsersImageId;
extern std::vector<std::string> winnerStack;
extern std::string nameForRemove[4];
extern int colorForRemove[4];
extern bool RamovePlayer[4];
extern int SelectedPlayer;

// Online tables and rooms.
extern int entryFee[10];
extern int entryFeeAmount;
extern bool isRoomCreate;
extern std::string roomCode;
extern int turnRemainSec;
extern std::string multiResponse;
extern int multiWinAmount;
extern int gamePause;

// Application and display.
extern bool isMusic;
extern std::atomic<int> zipFlag;
extern bool isIphone;
extern float I5Width;
extern float I5Height;
extern MyFacebookListener* myFacebookListener;

// Board tables. Points are stored with y measured from the top of the 768 × 1024 design area;
// designPoint() turns them into design points. The constant tables are the board as drawn; the
// live tables of the same names below start from them.
namespace boardTables {

// Written as design points (y up) and stored from the top, as the tables are kept.
constexpr engine::Vec2 fromTop(float x, float designY) {
  return {x, 1024.0f - designY};
}

inline constexpr std::array<engine::Vec2, 16> kCookie = {
    fromTop(211.06f, 238.122f),  fromTop(211.06f, 340.489f),  fromTop(108.693f, 340.489f),
    fromTop(108.027f, 237.456f), fromTop(108.027f, 685.374f), fromTop(211.06f, 686.04f),
    fromTop(211.06f, 788.407f),  fromTop(108.693f, 788.407f), fromTop(556.484f, 788.407f),
    fromTop(555.818f, 685.374f), fromTop(658.851f, 686.04f),  fromTop(658.851f, 788.407f),
    fromTop(658.851f, 340.489f), fromTop(556.484f, 340.489f), fromTop(555.818f, 237.456f),
    fromTop(658.851f, 238.122f)};
inline constexpr std::array<engine::Vec2, 16> kCookieReached = {
    fromTop(384, 489.803f),      fromTop(360.944f, 464.75f),  fromTop(384.383f, 461.125f),
    fromTop(407.886f, 464.75f),  fromTop(360.499f, 512.383f), fromTop(337.999f, 534.931f),
    fromTop(334, 512),           fromTop(337.999f, 488.972f), fromTop(384.383f, 535.885f),
    fromTop(407.886f, 559.445f), fromTop(384.001f, 563.07f),  fromTop(360.519f, 558.695f),
    fromTop(407.886f, 512.1f),   fromTop(431.234f, 489.803f), fromTop(435.792f, 512.1f),
    fromTop(431.075f, 534.197f)};
inline constexpr std::array<engine::Vec2, 4> kPlayerDetail = {
    fromTop(152.71f, 55.974f), fromTop(152.71f, 949.429f), fromTop(613.179f, 949.429f),
    fromTop(613.179f, 55.974f)};
inline constexpr std::array<engine::Vec2, 4> kPlayerProfile = {
    fromTop(99.833f, 81.24f), fromTop(99.833f, 972.78f), fromTop(663.858f, 972.78f),
    fromTop(663.858f, 81.24f)};
inline constexpr std::array<engine::Vec2, 4> kPlayerName = {
    fromTop(98.833f, 32.9f), fromTop(98.833f, 924.44f), fromTop(662.858f, 924.44f),
    fromTop(662.858f, 32.9f)};
inline constexpr std::array<engine::Vec2, 4> kDice = {
    fromTop(228.569f, 64.773f), fromTop(228.569f, 958.011f), fromTop(537.286f, 958.011f),
    fromTop(537.286f, 64.773f)};
inline constexpr std::array<engine::Vec2, 4> kPlayerProgress = {
    fromTop(99.833f, 65.991f), fromTop(99.833f, 957.531f), fromTop(663.858f, 957.531f),
    fromTop(663.858f, 65.991f)};

}  // namespace boardTables

extern std::array<engine::Vec2, 16> posCookie;
extern std::array<engine::Vec2, 16> posCookieReached;
extern std::array<engine::Vec2, 4> posPlayerDetail;
extern std::array<engine::Vec2, 4> posPlayerProfile;
extern std::array<engine::Vec2, 4> posPlayerName;
extern std::array<engine::Vec2, 4> posDice;
extern std::array<engine::Vec2, 16> posCookie2;
extern std::array<engine::Vec2, 16> posCookieReached2;
extern std::array<engine::Vec2, 4> posPlayerDetail2;
extern std::array<engine::Vec2, 4> posPlayerProfile2;
extern std::array<engine::Vec2, 4> posPlayerName2;
extern std::array<engine::Vec2, 4> posPlayerDice2;
extern std::array<engine::Vec2, 4> posPlayerProgress2;

inline engine::Vec2 designPoint(engine::Vec2 storedFromTop) {
  return {storedFromTop.x, 1024.0f - storedFromTop.y};
}

// Fixed board geometry shared by both game screens, as the rules define it.
inline constexpr const auto& startBlock = ludo::rules::kStartBlock;
inline constexpr const auto& turnBlock = ludo::rules::kTurnBlock;
inline constexpr const auto& safeBlocks = ludo::rules::kSafeBlocks;
inline constexpr engine::Vec2 kTrackOrigin{ludo::rules::kTrackOrigin.x,
                                           ludo::rules::kTrackOrigin.y};
inline constexpr float kSquareSize = ludo::rules::kSquareSize;

// The 52 track squares in design points, computed from the origin and the step of each square.
std::vector<engine::Vec2> computeTrackPositions();
// The home column of each seat, index 0 to 5 (5 is the finishing square), in design points.
std::vector<std::vector<engine::Vec2>> computeHomePathPositions();
