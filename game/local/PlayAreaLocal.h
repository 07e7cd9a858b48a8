// The board on which every local game is played, against the computer or pass-and-play, with
// the turn engine, token movement, captures, home arrivals and the computer opponent.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/rules/Rules.h"
#include "game/app/Board.h"
#include "game/app/ScreenLayer.h"
#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Geometry.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"

// What the screen reports to an observer (tools and tests); the game itself installs none.
enum class LocalGameEvent {
  Rolled,      // a die value was drawn
  Captured,    // a lone opponent was sent back to its yard
  Arrived,     // a move ended and everything that follows from it has been decided
  TurnPassed,  // the turn went to another seat
  GameOver,    // the finishing order is complete
};

class PlayAreaLocal : public ScreenLayer {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<PlayAreaLocal> create();
  bool init() override;

  bool onTouchBegan(engine::Touch* touch, engine::Event* event) override;
  void onTouchMoved(engine::Touch* touch, engine::Event* event) override;
  void onTouchEnded(engine::Touch* touch, engine::Event* event) override;
  void update(float dt) override;

  // Turn engine.
  void redyToMoveDice(int seat);
  void diceRotate();
  void checkCookieMoves(int seat, int lastMovable);
  void changePlayerTurn();

  // Movement.
  void moveCookie(int seat, int token, int steps);
  void moveCookieHome(int seat, int token, int square);
  void checkCookieOnOneBloack();
  void playStepSound();

  // Computer opponent.
  void ComputerDice();
  void ComputerMoveCookie();

  // Takes every seat with this name out of the running game.
  void removePlayer(const std::string& name);
  // Seats in play that have neither finished nor been removed.
  int seatsStillPlaying() const;
  // With at most one seat still playing there is nobody left to race: the game ends, the seat
  // still playing (if any) last in the finishing order.
  void endIfOneSeatLeft();
  // Slides an open top bar back up; a closed one stays where it is.
  void closeTopBar();

  using Observer = std::function<void(PlayAreaLocal&, LocalGameEvent)>;
  void setObserver(Observer observer) { observer_ = std::move(observer); }

  bool isGameOver() const { return gameOver_; }
  bool isSeatInPlay(int seat) const;
  int playerCount() const;
  // Against the computer, every seat but the first; a computer-only run makes it every seat.
  virtual bool isComputerSeat(int seat) const;
  // The board as the rules see it: every token's place read from its sprite, the seat to play
  // on turn. Every decision of a turn is the rules' answer for it.
  ludo::rules::Game position() const;
  // Design point (y up, 768 × 1024) to this screen's coordinates.
  engine::Vec2 toScreen(engine::Vec2 design) const;
  engine::Vec2 getTouchPoint() const { return touchPoint_; }

  // Game state. Public so that tools and tests can read it and set up positions directly.
  int diceValue = 1;
  bool diceReady = true;
  bool waitForChoice = false;
  int movableCount[4] = {0, 0, 0, 0};
  int yardCount[4] = {4, 4, 4, 4};
  int homeCount[4] = {0, 0, 0, 0};
  int finishedCount = 0;
  float stepTime = 0.4f;
  std::vector<int> seatColors;

  engine::Sprite* tokens[4][4] = {};
  engine::Sprite* panels[4] = {};
  engine::Sprite* avatars[4] = {};
  engine::Label* nameLabels[4] = {};
  engine::Sprite* dieSprite = nullptr;
  engine::Sprite* boardSprite = nullptr;
  std::vector<engine::Sprite*> squareSprites;                   // 52, tag = index
  std::vector<std::vector<engine::Sprite*>> homeSquareSprites;  // 4 × 6
  // Square positions in this screen's coordinates.
  std::vector<engine::Vec2> trackPos;                  // 52
  std::vector<std::vector<engine::Vec2>> homePathPos;  // 4 × 6
  engine::Sprite* topBar = nullptr;
  engine::Sprite* dropButton = nullptr;
  engine::Sprite* backButton = nullptr;
  engine::Label* coinLabel = nullptr;

  // Token state names; a token's node name is its state.
  static constexpr const char* kInHouse = board::kInHouse;
  static constexpr const char* kOutHouse = board::kOutHouse;
  static constexpr const char* kInOwnPath = board::kInOwnPath;
  static constexpr const char* kReached = board::kReached;
  static constexpr const char* kSafeBlock = board::kSafeBlock;

  // Where a seat that is not in play, or a removed player's pieces, are parked.
  static constexpr engine::Vec2 kOffBoard = board::kOffBoard;

 protected:
  // The end of a game adds its result layer here, over the overlay.
  virtual void addResultLayer();

 private:
  void buildTopBar();
  void buildBoard();
  void buildSeat(int seat);
  std::string seatName(int seat) const;

  void rollDice();
  void stopIndicators();
  void hideRings(int seat);
  void showRing(engine::Sprite* token);
  engine::Sprite* ringOf(engine::Sprite* token) const;
  void runStepMove(engine::Sprite* token, engine::Vec2 target);
  void scheduleStepSound();
  void scheduleComputerDice();
  void bringCookieOut(int seat, int token);
  void arrive(int seat, int token);
  void arriveHome(int seat, int token, const ludo::rules::Game& game,
                  const ludo::rules::MoveOutcome& outcome);
  void capture(const ludo::rules::Game& game, int seat, int token, int square);
  void scheduleReadyAfterCapture();
  void followUp();
  void endGame();
  void openBackButtonPopup();
  void notify(LocalGameEvent event);

  // Seat of the token tapped or chosen, for the yard and square searches of a touch.
  int tappedTrackSquare(engine::Vec2 p) const;
  bool tappedHomeSquare(engine::Vec2 p, int& seat, int& index) const;

  engine::RefPtr<engine::Animation> diceAnimations_[4];  // per colour
  std::string diceFaces_[4][7];                          // per colour and value 1-6
  engine::Vec2 touchPoint_;
  bool gameOver_ = false;
  Observer observer_;
};
