/*
 * Holds the storage and starting values of the globals the screens share, and turns the rules'
 * board geometry into engine points. The two compute functions return fresh vectors on each call
 * and touch none of the globals.
 */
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

// Index 0 holds 0, so the paid tables start at index 1; index 3, for example, costs 200.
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
// A second set with its own storage: writing to it changes neither the set above nor the constant
// tables.
std::array<engine::Vec2, 16> posCookie2 = boardTables::kCookie;
std::array<engine::Vec2, 16> posCookieReached2 = boardTables::kCookieReached;
std::array<engine::Vec2, 4> posPlayerDetail2 = boardTables::kPlayerDetail;
std::array<engine::Vec2, 4> posPlayerProfile2 = boardTables::kPlayerProfile;
std::array<engine::Vec2, 4> posPlayerName2 = boardTables::kPlayerName;
std::array<engine::Vec2, 4> posPlayerDice2 = boardTables::kDice;
std::array<engine::Vec2, 4> posPlayerProgress2 = boardTables::kPlayerProgress;

// The order of the rules' list is kept, because the board builder takes entry q as the place of
// track square q. These are design points already, so they must not go through designPoint(),
// which would turn y upside down.
std::vector<engine::Vec2> computeTrackPositions() {
  std::vector<engine::Vec2> track;
  for (const ludo::rules::Point& p : ludo::rules::trackPositions())
    track.emplace_back(p.x, p.y);
  return track;
}

// The outer index is the seat and the inner one the square up its column, in the order the rules
// give them.
std::vector<std::vector<engine::Vec2>> computeHomePathPositions() {
  std::vector<std::vector<engine::Vec2>> home;
  for (const auto& column : ludo::rules::homeColumnPositions()) {
    home.emplace_back();
    for (const ludo::rules::Point& p : column)
      home.back().emplace_back(p.x, p.y);
  }
  return home;
}
