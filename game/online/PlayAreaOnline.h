// The board of an online match. The match server decides whose turn it is, which tokens may move,
// how far they go and how the match ends; this screen shows it, lets the local player roll and
// choose when it is their turn, and keeps the 15-second turn timer. It is also the match
// listener while the match runs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "game/app/Board.h"
#include "game/app/ScreenLayer.h"
#include "game/bridges/LudoDelegate.h"
#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Geometry.h"
#include "platform/engine/nodes/ProgressTimer.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Layer.h"
#include "platform/engine/scene/Sprite.h"

class PlayAreaOnline : public ScreenLayer, public LudoDelegate {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<PlayAreaOnline> create();
  bool init() override;
  // A screen that goes away while still listening (the quit confirmation leads straight to the
  // menu) leaves the match on its way out, so the connection is not left open behind it.
  void onExit() override;

  bool onTouchBegan(engine::Touch* touch, engine::Event* event) override;
  void onTouchMoved(engine::Touch* touch, engine::Event* event) override;
  void onTouchEnded(engine::Touch* touch, engine::Event* event) override;
  void update(float dt) override;

  // Match listener.
  void onNewUserJoin(const char* message) override;
  void onSocketConnection(const char* message) override;
  void onGameStart(const char* message) override;
  void onNoUserFound(const char* message) override;
  void onTurnStart(const char* message) override;
  void onDiceValue(const char* message) override;
  void onMoveResponce(const char* message) override;
  void onKillResponse(const char* message) override;
  void onLeftResponse(const char* message) override;
  void onWinResponse(const char* message) override;
  void onGameOverResponse(const char* message) override;
  void onTimeOverResponse(const char* message) override;
  void onMoveMissResponse() override;
  void onSocketDisConnect() override;

  // Turn flow.
  void diceRotate();
  void turnTimeCounter();
  void autoMoveCookie(const std::string& name);

  // Token movement.
  void moveCookie(int seat, int token, int steps, bool fromYard);
  void moveCookieHome(int seat, int token, int square);
  void checkCookieOnOneBloack();
  void playStepSound();

  // Leaves the match and goes to the main menu.
  void leftGame();
  bool quitFromConfirmation() override;

  // True once the players have been seated (at least two active users at build time).
  bool hasSeats() const { return seated_; }
  // True once the local player's win or loss is shown.
  bool isResultShown() const { return resultShown_; }
  // The local player may act on the seat to play.
  bool isLocalTurn() const;
  // Whether a seat holds a player of this match.
  bool isSeatInPlay(int seat) const;
  // Design point (y up, 768 × 1024) to this screen's coordinates.
  engine::Vec2 toScreen(engine::Vec2 design) const;
  // A board square (in boardLayer coordinates) in this screen's coordinates.
  engine::Vec2 boardToScreen(engine::Vec2 boardPoint) const;
  engine::Vec2 getTouchPoint() const { return touchPoint_; }
  engine::Vec2 getBoardTouchPoint() const { return boardTouchPoint_; }

  // Match state. Public so that tests can read it.
  int userIndex = 0;
  int mySeat = 0;
  int diceValue = 1;
  bool diceReady = false;
  bool tokenChosen = false;
  bool moveSent = false;
  // The turn under way was given to the local player, and that player's dice message of it has
  // arrived: only that message can decide a move when the turn runs out.
  bool localTurnThisTurn = false;
  bool localDiceThisTurn = false;
  bool movableTokens[4][4] = {};
  float stepTime = 0.3f;
  float turnDuration = 15.0f;
  std::vector<int> seatColors;

  engine::Sprite* tokens[4][4] = {};
  engine::Sprite* panels[4] = {};
  engine::Sprite* turnIndicators[4] = {};
  engine::ProgressTimer* turnRings[4] = {};
  engine::Sprite* avatars[4] = {};
  engine::Label* nameLabels[4] = {};
  engine::Sprite* dieSprite = nullptr;

  engine::Sprite* topBar = nullptr;
  engine::Sprite* dropButton = nullptr;
  engine::Sprite* backButton = nullptr;
  engine::Label* coinLabel = nullptr;
  engine::Sprite* firstPrizeIcon = nullptr;
  engine::Label* firstPrizeLabel = nullptr;
  engine::Sprite* secondPrizeIcon = nullptr;
  engine::Label* secondPrizeLabel = nullptr;

  engine::Layer* boardLayer = nullptr;
  engine::Sprite* boardPicture = nullptr;
  std::vector<engine::Sprite*> squareSprites;                   // 52, tag = index
  std::vector<std::vector<engine::Sprite*>> homeSquareSprites;  // 4 × 6
  // Square positions in boardLayer coordinates: they turn with the layer.
  std::vector<engine::Vec2> trackPos;                  // 52
  std::vector<std::vector<engine::Vec2>> homePathPos;  // 4 × 6

  // Token state names; a token's node name is its state.
  static constexpr const char* kInHouse = board::kInHouse;
  static constexpr const char* kOutHouse = board::kOutHouse;
  static constexpr const char* kInOwnPath = board::kInOwnPath;
  static constexpr const char* kReached = board::kReached;
  static constexpr const char* kSafeBlock = board::kSafeBlock;
  // Where the pieces of an empty seat are parked.
  static constexpr engine::Vec2 kOffBoard = board::kOffBoard;
  // Schedule keys.
  static constexpr const char* kTimerKey = "turnTimeCounter";
  static constexpr const char* kAutoMoveKey = "autoMoveCookie";

 private:
  void buildTopBar();
  void seatPlayers(int players);
  void rewriteSeatTables();
  void buildSquares();
  void buildSeat(int seat);
  void buildAvatar(int seat, engine::Vec2 at);

  void openQuitPopup();
  void toggleTopBar();
  void rollDice();
  void runRollAnimation();
  void rollAnimationEnded();
  void stopIndicators();
  void resetRing(engine::Sprite* token);
  engine::Sprite* ringOf(engine::Sprite* token) const;
  void scheduleAutoMove(int token);
  void placeDie();
  std::string localUserId() const;
  // The local player's choice of a token by a touch on it (yard) or on its square.
  void chooseToken(engine::Vec2 screenPoint);
  void sendChosenToken(int seat, int token);

  // Token movement helpers.
  engine::Vec2 squareOnScreen(int square) const;
  engine::Vec2 homeSquareOnScreen(int seat, int index) const;
  void scheduleStepSound();
  void runStepMove(engine::Sprite* token, engine::Vec2 target);
  void followStep(int seat, int token, int steps);
  void arrive(int seat, int token);
  void layOut(const std::vector<std::pair<int, engine::Sprite*>>& sharing, engine::Vec2 square,
              bool onTrack);

  // Endings.
  void showResult();
  void leaveWithMessage(const char* text, const char* title);

  bool seated_ = false;
  // The local player rolled and the server has not yet said what: the die keeps rolling.
  bool awaitingServerDie_ = false;
  // The local player's result is on screen: the match has ended for this device.
  bool resultShown_ = false;
  engine::RefPtr<engine::Animation> diceAnimations_[4];  // per colour
  engine::Vec2 touchPoint_;
  engine::Vec2 boardTouchPoint_;
};
