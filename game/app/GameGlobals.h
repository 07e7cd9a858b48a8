// The process-wide values that screens hand to one another, and the board's position tables.
// Read and written on the engine thread only (zipFlag is the one exception: the host's unpack
// callback sets it).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/engine/base/Geometry.h"

class MyFacebookListener;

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
// designPoint() turns them into design points.
extern engine::Vec2 posCookie[16];
extern engine::Vec2 posCookieReached[16];
extern engine::Vec2 posPlayerDetail[4];
extern engine::Vec2 posPlayerProfile[4];
extern engine::Vec2 posPlayerName[4];
extern engine::Vec2 posDice[4];
extern engine::Vec2 posCookie2[16];
extern engine::Vec2 posCookieReached2[16];
extern engine::Vec2 posPlayerDetail2[4];
extern engine::Vec2 posPlayerProfile2[4];
extern engine::Vec2 posPlayerName2[4];
extern engine::Vec2 posPlayerDice2[4];
extern engine::Vec2 posPlayerProgress2[4];

inline engine::Vec2 designPoint(engine::Vec2 storedFromTop) {
  return {storedFromTop.x, 1024.0f - storedFromTop.y};
}

// Fixed board geometry shared by both game screens.
inline constexpr int startBlock[4] = {0, 13, 26, 39};
inline constexpr int turnBlock[4] = {50, 11, 24, 37};
inline constexpr int safeBlocks[8] = {0, 8, 13, 21, 26, 34, 39, 47};
inline constexpr engine::Vec2 kTrackOrigin{334, 212};
inline constexpr float kSquareSize = 50;

// The 52 track squares in design points, computed from the origin and the step of each square.
std::vector<engine::Vec2> computeTrackPositions();
// The home column of each seat, index 0 to 5 (5 is the finishing square), in design points.
std::vector<std::vector<engine::Vec2>> computeHomePathPositions();
