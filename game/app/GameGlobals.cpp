#include "game/app/GameGlobals.h"

int selectedType = 0;
int GameType = 0;
int PlayerType = 0;
int tableLimit = 0;
int WhichPlayerTurn = 0;
int selectedColor = 0;
int tempSoundCounter = 0;

std::string userNameStack[4];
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
std::atomic<int> zipFlag{0};
bool isIphone = false;
float I5Width = 0;
float I5Height = 0;
MyFacebookListener* myFacebookListener = nullptr;

// The live tables start as the constant ones; the online board rewrites its own for each match.
std::array<engine::Vec2, 16> posCookie = boardTables::kCookie;
std::array<engine::Vec2, 16> posCookieReached = boardTables::kCookieReached;
std::array<engine::Vec2, 4> posPlayerDetail = boardTables::kPlayerDetail;
std::array<engine::Vec2, 4> posPlayerProfile = boardTables::kPlayerProfile;
std::array<engine::Vec2, 4> posPlayerName = boardTables::kPlayerName;
std::array<engine::Vec2, 4> posDice = boardTables::kDice;
std::array<engine::Vec2, 16> posCookie2 = boardTables::kCookie;
std::array<engine::Vec2, 16> posCookieReached2 = boardTables::kCookieReached;
std::array<engine::Vec2, 4> posPlayerDetail2 = boardTables::kPlayerDetail;
std::array<engine::Vec2, 4> posPlayerProfile2 = boardTables::kPlayerProfile;
std::array<engine::Vec2, 4> posPlayerName2 = boardTables::kPlayerName;
std::array<engine::Vec2, 4> posPlayerDice2 = boardTables::kDice;
std::array<engine::Vec2, 4> posPlayerProgress2 = boardTables::kPlayerProgress;

std::vector<engine::Vec2> computeTrackPositions() {
  // The step taken from square i to square i + 1, as (dx, dy) in squares.
  auto step = [](int i) -> engine::Vec2 {
    if (i <= 3)
      return {0, 1};
    if (i == 4)
      return {-1, 1};
    if (i <= 9)
      return {-1, 0};
    if (i <= 11)
      return {0, 1};
    if (i <= 16)
      return {1, 0};
    if (i == 17)
      return {1, 1};
    if (i <= 22)
      return {0, 1};
    if (i <= 24)
      return {1, 0};
    if (i <= 29)
      return {0, -1};
    if (i == 30)
      return {1, -1};
    if (i <= 35)
      return {1, 0};
    if (i <= 37)
      return {0, -1};
    if (i <= 42)
      return {-1, 0};
    if (i == 43)
      return {-1, -1};
    if (i <= 48)
      return {0, -1};
    return {-1, 0};
  };
  std::vector<engine::Vec2> track(52);
  track[0] = kTrackOrigin;
  for (int i = 0; i < 51; ++i)
    track[i + 1] = track[i] + step(i) * kSquareSize;
  return track;
}

std::vector<std::vector<engine::Vec2>> computeHomePathPositions() {
  const engine::Vec2 first[4] = {{384, 212}, {84, 512}, {384, 812}, {684, 512}};
  const engine::Vec2 dir[4] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  std::vector<std::vector<engine::Vec2>> home(4, std::vector<engine::Vec2>(6));
  for (int s = 0; s < 4; ++s)
    for (int h = 0; h < 6; ++h)
      home[s][h] = first[s] + dir[s] * (kSquareSize * h);
  return home;
}
