// A player made of code for the headless game: every frame it looks at the screen the game shows
// and taps what a person would tap there (the guest sign-in, the way online, the player count,
// the colour, the table or the private room, the die on its turn, a token that may move, the
// result's menu button). It reads the screens only to decide where to tap; every change goes
// through a touch, as a player's would. What it sees happen it reports as one JSON line each.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>

#include "platform/engine/base/Geometry.h"
#include "platform/engine/scene/Node.h"

class PlayAreaOnline;
class GameOverMultiplayer;

namespace bot {

struct BotPlan {
  enum class Way { Table, CreateRoom, JoinRoom };
  Way way = Way::Table;
  int players = 2;       // 2, 3 or 4
  int fee = 100;         // a table's entry fee (Table only)
  std::string roomCode;  // JoinRoom: the code to type
  int colour = 0;        // 0-3
  int matches = 1;       // results to reach before stopping; 0 plays on for ever
};

class TableBot {
 public:
  using Report = std::function<void(const std::string& jsonLine)>;

  TableBot(BotPlan plan, Report report);

  // One look at the running scene, at game time `now` (seconds); taps at most once.
  void step(double now);
  // True once the planned matches are over, or the game gave up on the way to one.
  bool done() const { return done_; }
  // True on the way to a table (splash, sign-in, menu, lobby popups), where nothing waits on
  // the match server's clock; false from the waiting room to the end of the match.
  bool leadingUp() const { return !inMatch_; }
  int exitCode() const { return exitCode_; }
  // Reports a line the engine logged, when it tells of a match event the bot notes.
  void noteLog(const std::string& line);
  // "moving" on the frame where an opponent's token is first seen moving, "after" half a second
  // later, once each; empty otherwise. A windowed run saves those frames.
  std::string takeSnapshotRequest();

 private:
  void tapNode(engine::Node* node, const char* what);
  void tapAt(engine::Vec2 world, const char* what);
  bool ready(engine::Node* screen, double settle);
  void playTurn(PlayAreaOnline* board);
  void watchTokens(PlayAreaOnline* board);
  void finishMatch(GameOverMultiplayer* result);
  void backAtMenu();

  BotPlan plan_;
  Report report_;
  double now_ = 0;
  engine::Node* lastScreen_ = nullptr;
  double screenSince_ = 0;
  double lastTap_ = -1;
  std::string lastTapWhat_;
  int tapsOnScreen_ = 0;
  bool inMatch_ = false;
  std::atomic<bool> noOpponents_{false};  // set from the log, which any thread may write
  bool resultReported_ = false;
  int matchesDone_ = 0;
  bool done_ = false;
  int exitCode_ = 0;
  std::string roomReported_;
  std::map<const engine::Node*, engine::Vec2> tokenPlaces_;
  std::map<const engine::Node*, bool> moving_;
  double firstMoveSeen_ = -1;
  int snapshotsTaken_ = 0;
  std::string snapshot_;
};

// Microseconds on the system clock: comparable between the processes of one machine.
long long wallMicros();

}  // namespace bot
