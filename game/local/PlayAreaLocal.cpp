/*
 * Runs a game on one device: init builds the board and the four seats, and from then on a turn is
 * a chain of scheduled callbacks and actions. rollDice leads to diceRotate and checkCookieMoves,
 * which pass the turn, wait for a choice or call moveCookie; moveCookie steps to arrive, which
 * grants another roll, passes the turn or ends the game. The token sprites hold the position, and
 * position() rebuilds a rules game from them for each decision, so a token's place must be updated
 * before the next question is asked. diceReady and waitForChoice say which input counts.
 */
#include "game/local/PlayAreaLocal.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numeric>
#include <optional>

#include "game/app/Board.h"
#include "game/app/ConformPopUp.h"
#include "game/app/GameGlobals.h"
#include "game/app/SceneHelpers.h"
#include "game/bridges/NativeInterface.h"
#include "game/local/GameOverComputer.h"
#include "game/local/GameOverLocal.h"
#include "game/local/RemovePlayerScreen.h"
#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/Random.h"

using engine::CallFunc;
using engine::DelayTime;
using engine::MoveTo;
using engine::Sequence;
using engine::Sprite;
using engine::Vec2;

namespace {

using namespace board;

// Top bar, in the bar's own coordinates.
constexpr Vec2 kTitlePos{392.598f, 138.644f};
// The coin icon sits far outside the visible area: the balance is kept but never shown.
constexpr Vec2 kCoinIconPos{50671.664f, 132.243f};

// Board centre in design points: the home particle effect starts here.
constexpr Vec2 kBoardCentre{384, 512};

constexpr float kNameFontSize = 15;
constexpr float kCoinFontSize = 30;
constexpr float kAvatarScale = 0.62f;

// Drawing order of what the board shows.
constexpr int kSquareZ = -1;
constexpr int kBackgroundZ = 0;
constexpr int kBoardZ = 1;
constexpr int kTokenZ = 1;
constexpr int kPanelZ = 2;
constexpr int kAvatarZ = 3;
constexpr int kNameZ = 4;
constexpr int kDieZ = 5;
constexpr int kHomeEffectZ = 500;

// Set by the removal confirmation once only two players are left.
constexpr int kBackButtonLastTwoTag = 10;

// Popups over the board.
constexpr float kPopupGrowTime = 0.2f;
constexpr float kResultDelay = 1.0f;

// Timings of a turn, in seconds.
constexpr float kEvaluateDelay = 0.1f;
constexpr float kNoMoveDelay = 1.0f;
constexpr float kComputerChoiceDelay = 0.3f;
constexpr float kComputerRollDelay = 0.5f;
// Time per square for a captured token: a run back over 30 squares takes about 0.3 seconds.
constexpr float kRunBackStep = 0.01f;
constexpr float kIntoYardTime = 0.1f;
constexpr float kReadyAfterCapture = 0.5f;

// The attribute lets the compiler check the arguments against the format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // vsnprintf cuts a longer text to 63 characters and still ends it with a zero.
  char buffer[64];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

// Token states as strings, so that a state test compares lengths before characters.
const std::string kYardState = PlayAreaLocal::kInHouse;
const std::string kTrackState = PlayAreaLocal::kOutHouse;
const std::string kColumnState = PlayAreaLocal::kInOwnPath;
const std::string kHomeState = PlayAreaLocal::kReached;

}  // namespace

engine::RefPtr<engine::Scene> PlayAreaLocal::createScene() {
  return createSceneWith<PlayAreaLocal>();
}

engine::RefPtr<PlayAreaLocal> PlayAreaLocal::create() {
  return engine::createNode<PlayAreaLocal>();
}

// Clamped, so that any value of PlayerType gives a count the seat tables and the rules can work
// with.
int PlayAreaLocal::playerCount() const {
  return std::clamp(PlayerType - kPlayerTypeOffset, 2, 4);
}

// Two players sit opposite each other on seats 0 and 2, so seat 1 is out although 1 is below the
// count. Three players use seats 0 to 2.
bool PlayAreaLocal::isSeatInPlay(int seat) const {
  if (seat < 0 || seat > 3)
    return false;
  if (playerCount() == 2)
    return seat == 0 || seat == 2;
  return seat < playerCount();
}

// Seat 0 is the person in a game against the computer; in pass-and-play no seat is a computer's.
// ComputerOnlyGame overrides this, so the turn code asks here rather than testing GameType.
bool PlayAreaLocal::isComputerSeat(int seat) const {
  return GameType == kGameComputer && seat != 0;
}

Vec2 PlayAreaLocal::toScreen(Vec2 design) const {
  return designToWindow(design, winSize.height);
}

bool PlayAreaLocal::init() {
  if (!ScreenLayer::init())
    return false;

  buildTopBar();

  // A turn left over from another mode (the online screen uses -1) must not index the tables.
  if (!isSeatInPlay(WhichPlayerTurn))
    WhichPlayerTurn = 0;
  engine::log("%d", WhichPlayerTurn);
  registerTouchListener();
  Touch_Enable();

  createBackgroundSprite(this, "bg.png", Vec2(winSize.width / 2, winSize.height / 2),
                         engine::kInvalidTag, kBackgroundZ);

  // The list is global and still holds the previous game's names. The result popups read it from
  // the front, so a leftover name would take first place.
  winnerStack.clear();
  for (int s = 0; s < 4; ++s) {
    movableCount[s] = 0;
    yardCount[s] = 4;
    homeCount[s] = 0;
  }
  finishedCount = 0;
  // The tables are turned into window coordinates once, before buildBoard uses them; steps, runs
  // back and the layout of shared squares then take them as they are.
  trackPos = computeTrackPositions();
  for (Vec2& p : trackPos)
    p = toScreen(p);
  homePathPos = computeHomePathPositions();
  for (auto& column : homePathPos)
    for (Vec2& p : column)
      p = toScreen(p);
  diceReady = true;

  buildBoard();

  // buildSeat, the die and seatName read this table, so it is filled before them. The double
  // remainder also brings a negative selectedColor into range: -1 gives 3. Seats follow in colour
  // order, so a choice of 2 gives 2, 3, 0, 1.
  seatColors.assign(4, 0);
  for (int s = 0; s < 4; ++s)
    seatColors[s] = (((selectedColor % 4) + 4) % 4 + s) % 4;
  // Every roll shows these pictures: their names and animations are made once per board.
  for (int colour = 0; colour < 4; ++colour) {
    diceAnimations_[colour] = diceAnimation(colour);
    for (int value = 1; value <= 6; ++value)
      diceFaces_[colour][value] = format("dice_%d_%d.png", colour, value);
  }

  for (int s = 0; s < 4; ++s)
    buildSeat(s);

  diceValue = 1;
  dieSprite =
      createSprite(this, diceFaces_[seatColors[WhichPlayerTurn]][1],
                   toScreen(designPoint(posDice[WhichPlayerTurn])), engine::kInvalidTag, kDieZ);
  // The first child of a panel is its turn indicator. buildSeat has to add it first, since
  // redyToMoveDice and stopIndicators fetch it the same way.
  blinkForever(panels[WhichPlayerTurn]->getChildren().front().get());
  return true;
}

void PlayAreaLocal::buildTopBar() {
  const TopBar bar = board::buildTopBar(this, winSize.height);
  topBar = bar.bar;
  dropButton = bar.dropButton;
  createSprite(topBar, "titile_board.png", kTitlePos, engine::kInvalidTag, 0);
  coinLabel = addCoinBalance(topBar, kCoinIconPos, NativeInterface::GetCoins(), kCoinFontSize, 10);
  backButton = addBackButton(topBar);
}

void PlayAreaLocal::buildBoard() {
  boardSprite =
      createSprite(this, "board.png", Vec2(384, winSize.height / 2), engine::kInvalidTag, kBoardZ);
  // Turned counter-clockwise so that the chosen colour's painted yard lies at seat 0.
  boardSprite->setRotation(-90.0f * (((selectedColor % 4) + 4) % 4));

  // The squares belong to this layer, not to the turned board picture, so square numbers and seats
  // stay the same for every chosen colour.
  buildSquares(this, trackPos, homePathPos, kSquareZ, squareSprites, homeSquareSprites);
}

// Against the computer the names are fixed, and GameOverComputer recognises a win by the exact
// text "Player". In pass-and-play they come from userNameStack, by seat for two players and by
// colour for more, as LocalPlayerSelection::play stored them. A seat out of play has an empty
// name.
std::string PlayAreaLocal::seatName(int seat) const {
  if (!isSeatInPlay(seat))
    return "";
  if (GameType == kGameComputer) {
    if (seat == 0)
      return "Player";
    return playerCount() == 2 ? "Computer" : format("Computer %d", seat);
  }
  if (playerCount() == 2)
    return userNameStack[seat];
  return userNameStack[seatColors[seat]];
}

// Builds the sprites for seats out of play too and parks them off the board, so loops over four
// seats and their tokens never meet a null pointer.
void PlayAreaLocal::buildSeat(int s) {
  const int colour = seatColors[s];
  panels[s] = createSprite(this, "player_detail_1.png", toScreen(designPoint(posPlayerDetail[s])),
                           engine::kInvalidTag, kPanelZ);
  if (s >= 2)
    panels[s]->setTexture("player_detail_2.png");
  const engine::Size panelSize = panels[s]->getContentSize();
  Sprite* indicator =
      createSprite(panels[s], s < 2 ? "bg_indicator.png" : "bg_indicator2.png",
                   Vec2(panelSize.width / 2, panelSize.height / 2), engine::kInvalidTag, 0);
  // Stays hidden until redyToMoveDice, or init for the opening seat, makes it blink.
  indicator->setVisible(false);

  avatars[s] =
      createSprite(this, format("avtar_dp_%d.png", s + 1),
                   toScreen(designPoint(posPlayerProfile[s])), engine::kInvalidTag, kAvatarZ);
  avatars[s]->setScale(kAvatarScale);

  const std::string name = seatName(s);
  nameLabels[s] =
      createLabelWithTTF(this, name, kFont, toScreen(designPoint(posPlayerName[s])), kNameFontSize,
                         engine::Color3B::WHITE, engine::kInvalidTag, kNameZ);
  // Kept for removal from a running game, which is offered just for pass-and-play with more than
  // two people; removePlayer finds the seat by this name.
  if (GameType == kGamePassAndPlay && playerCount() > 2) {
    nameForRemove[s] = name;
    colorForRemove[s] = colour;
  }

  const bool inPlay = isSeatInPlay(s);
  for (int k = 0; k < 4; ++k) {
    // posCookie lists four yard places per seat: seat 2, token 1 is entry 4 * 2 + 1 = 9.
    Vec2 at = inPlay ? toScreen(designPoint(posCookie[4 * s + k])) : kOffBoard;
    tokens[s][k] = addToken(this, colour, at, kTokenZ);
  }
  if (!inPlay) {
    panels[s]->setPosition(kOffBoard);
    avatars[s]->setPosition(kOffBoard);
    nameLabels[s]->setPosition(kOffBoard);
  }
}

// Turns advance through scheduled callbacks and actions, so a frame has no work of its own.
void PlayAreaLocal::update(float) {}

// The observer is optional and is called at once, in the middle of the turn code, not on a later
// frame.
void PlayAreaLocal::notify(LocalGameEvent event) {
  if (observer_)
    observer_(*this, event);
}

// ---- touches ----

bool PlayAreaLocal::onTouchBegan(engine::Touch* touch, engine::Event*) {
  touchPoint_ = touch->getLocation();
  // While a popup is open the board takes no part in touches, the top bar included.
  if (hasPopup())
    return true;

  // The bar slides, and its buttons move with it, so they are tested in the bar's own coordinates.
  const Vec2 inBar = topBar->convertToNodeSpace(touchPoint_);
  if (dropButton->getBoundingBox().containsPoint(inBar) &&
      topBar->getNumberOfRunningActions() == 0) {
    TapSound();
    toggleTopBar({topBar, dropButton});
    return true;
  }
  if (backButton->getBoundingBox().containsPoint(inBar)) {
    TapSound();
    openBackButtonPopup();
    return true;
  }

  const Vec2 p = touchPoint(touch);
  // On a computer's turn just the top bar reacts; die and tokens are left to the scheduled
  // callbacks.
  if (isComputerSeat(WhichPlayerTurn))
    return true;

  // The die comes before the tokens, and diceReady keeps it from being rolled again until
  // redyToMoveDice has run.
  if (dieSprite->getBoundingBox().containsPoint(p) && diceReady) {
    rollDice();
    return true;
  }

  const int square = tappedTrackSquare(p);
  int homeSeat = -1, homeIndex = -1;
  const bool onHomeSquare = tappedHomeSquare(p, homeSeat, homeIndex);
  if (!waitForChoice)
    return true;

  const int s = WhichPlayerTurn;
  // The first matching token in index order moves, so when two of the seat's tokens share a
  // square, the lower index goes.
  for (int k = 0; k < 4; ++k) {
    Sprite* token = tokens[s][k];
    if (isState(token, kYardState)) {
      // A yard token is hit by its own picture and leaves only on the opening roll. Tokens on the
      // track or in the column are found by the square tapped, which still works when several
      // share it.
      if (diceValue == kOpeningRoll && token->getBoundingBox().containsPoint(p)) {
        engine::log("r-> checkCookieOnOneBloack = 4");
        bringCookieOut(s, k);
        return true;
      }
    } else if (isState(token, kTrackState)) {
      // A visible ring marks a token this roll may move; diceRotate lit it.
      if (square >= 0 && token->getTag() == square && ringOf(token) && ringOf(token)->isVisible()) {
        // Rings and waitForChoice are cleared before the move starts, so a second tap during the
        // walk cannot start another move.
        hideRings(s);
        waitForChoice = false;
        moveCookie(s, k, diceValue);
        return true;
      }
    } else if (isState(token, kColumnState)) {
      if (onHomeSquare && homeSeat == s && token->getTag() == homeIndex && ringOf(token) &&
          ringOf(token)->isVisible()) {
        hideRings(s);
        waitForChoice = false;
        moveCookie(s, k, diceValue);
        return true;
      }
    }
  }
  return true;
}

void PlayAreaLocal::onTouchMoved(engine::Touch* touch, engine::Event*) {
  touchPoint_ = touch->getLocation();
}

void PlayAreaLocal::onTouchEnded(engine::Touch* touch, engine::Event*) {
  touchPoint_ = touch->getLocation();
}

// Searches from the highest number down, so where the boxes of two squares overlap the higher one
// wins.
int PlayAreaLocal::tappedTrackSquare(Vec2 p) const {
  for (int q = kTrackSquares - 1; q >= 0; --q)
    if (squareSprites[q]->getBoundingBox().containsPoint(p))
      return q;
  return -1;
}

// Has no early exit: with overlapping boxes the last match in seat and index order wins. Without a
// match, seat and index keep the caller's values.
bool PlayAreaLocal::tappedHomeSquare(Vec2 p, int& seat, int& index) const {
  bool found = false;
  for (int s = 0; s < 4; ++s)
    for (int h = 0; h < kHomeIndex; ++h)
      if (homeSquareSprites[s][h]->getBoundingBox().containsPoint(p)) {
        seat = s;
        index = h;
        found = true;
      }
  return found;
}

void PlayAreaLocal::openBackButtonPopup() {
  // Choosing whom to remove only makes sense while more than two people share the device.
  const bool onlyQuit = playerCount() == 2 || GameType == kGameComputer ||
                        backButton->getTag() == kBackButtonLastTwoTag;
  engine::RefPtr<ScreenLayer> popup;
  if (onlyQuit) {
    popup = ConformPopUp::create();
  } else {
    popup = RemovePlayerScreen::create();
  }
  // If the popup cannot be made, the game just goes on.
  if (!popup)
    return;
  openGrowingPopup(popup.get());
}

void PlayAreaLocal::closeTopBar() {
  board::closeTopBar({topBar, dropButton});
}

// Creating GameOverComputer already writes the outcome to the wallet, so this runs once, from
// endGame, after winnerStack is complete. ComputerOnlyGame overrides it with nothing and so leaves
// the wallet alone.
void PlayAreaLocal::addResultLayer() {
  engine::RefPtr<ScreenLayer> result;
  if (GameType == kGameComputer) {
    result = GameOverComputer::create();
  } else {
    result = GameOverLocal::create();
  }
  if (!result)
    return;
  addPopup(result.get());
  // The last move's effects are seen on the board before the result covers it.
  growIn(result.get(), kPopupGrowTime, kResultDelay, false);
}

// ---- turn engine ----

void PlayAreaLocal::stopIndicators() {
  for (Sprite* panel : panels) {
    engine::Node* indicator = panel->getChildren().front().get();
    // The blinking is stopped before hiding; a running blink could make the indicator visible
    // again.
    indicator->stopAllActions();
    indicator->setVisible(false);
  }
}

// Opens the die for a seat: the previous seat's indicator stops, this one blinks, and the die
// moves over, still showing the last value but in the new colour. WhichPlayerTurn is not changed
// here, so the seat passed should be the one whose turn it is.
void PlayAreaLocal::redyToMoveDice(int seat) {
  engine::log("WhichPlayerTurn= %d", seat);
  diceReady = true;
  stopIndicators();
  blinkForever(panels[seat]->getChildren().front().get());
  // Cuts off a die animation still running, so this must not be called in the middle of a roll.
  dieSprite->stopAllActions();
  dieSprite->setScale(1);
  // The pictures are filled for values 1 to 6 only, hence the clamp.
  dieSprite->setTexture(diceFaces_[seatColors[seat]][std::clamp(diceValue, 1, 6)]);
  dieSprite->setPosition(toScreen(designPoint(posDice[seat])));
}

// Serves a person's tap and ComputerDice alike. diceReady drops before the animation starts, and
// the value is drawn afterwards, in diceRotate.
void PlayAreaLocal::rollDice() {
  playEffect("dice.mp3");
  stopIndicators();
  diceReady = false;
  rollDie(dieSprite, diceAnimations_[seatColors[WhichPlayerTurn]].get(), [this] { diceRotate(); });
}

void PlayAreaLocal::ComputerDice() {
  rollDice();
}

// Scheduled under a key, so that removePlayer can cancel a roll that no longer belongs to the seat
// in turn.
void PlayAreaLocal::scheduleComputerDice() {
  scheduleOnce([this](float) { ComputerDice(); }, kComputerRollDelay, "ComputerDice");
}

engine::Sprite* PlayAreaLocal::ringOf(Sprite* token) const {
  return board::ringOf(token);
}

// Also restores full size, since a token sharing its square may be drawn smaller and is now
// offered as a choice.
void PlayAreaLocal::showRing(Sprite* token) {
  if (Sprite* ring = ringOf(token))
    ring->setVisible(true);
  token->setScale(1);
}

// The ring is tested for null because arriveHome strips a token of its children.
void PlayAreaLocal::hideRings(int seat) {
  for (Sprite* token : tokens[seat])
    if (Sprite* ring = ringOf(token))
      ring->setVisible(false);
}

void PlayAreaLocal::diceRotate() {
  // The remainder plus one gives 1 to kDieFaces: with six faces, a random 17 becomes 17 % 6 + 1 =
  // 6.
  diceValue = engine::Random::shared().systemRandom() % kDieFaces + 1;
  const int s = WhichPlayerTurn;
  dieSprite->stopAllActions();
  dieSprite->setScale(1);
  dieSprite->setTexture(diceFaces_[seatColors[s]][diceValue]);

  const ludo::rules::RollOptions options = position().options(diceValue);
  // Counted afresh for each roll. moveCookie later reads it together with yardCount to see whether
  // the seat has another token to offer.
  movableCount[s] = 0;
  int lastMovable = 0;
  for (int k = 0; k < 4; ++k) {
    if (!options.movable[k])
      continue;
    showRing(tokens[s][k]);
    // A yard token is shown as a choice, but the yard is judged through yardCount.
    if (!options.fromYard[k]) {
      movableCount[s] += 1;
      lastMovable = k;
    }
  }
  // Seat and token are captured by value, so the delayed check judges this roll even if
  // WhichPlayerTurn has changed meanwhile.
  scheduleOnce([this, s, lastMovable](float) { checkCookieMoves(s, lastMovable); }, kEvaluateDelay,
               "checkCookieMoves");
  notify(LocalGameEvent::Rolled);
}

// Ends a roll in one of three ways: without a move the turn passes after a pause that leaves the
// value readable, with a real choice the game waits, and a single move is played without asking.
void PlayAreaLocal::checkCookieMoves(int seat, int lastMovable) {
  ludo::rules::Game game = position();
  // position() sets the turn to WhichPlayerTurn; the seat that rolled is set explicitly.
  game.setTurn(seat);
  const ludo::rules::RollOptions options = game.options(diceValue);
  if (options.count == 0) {
    scheduleOnce([this](float) { changePlayerTurn(); }, kNoMoveDelay, "changePlayerTurn");
  } else if (options.onlyMove() < 0) {
    waitForChoice = true;
  } else {
    // The one token that may move is the last one the roll lit up.
    hideRings(seat);
    moveCookie(seat, lastMovable, diceValue);
  }
  // A person answers waitForChoice with a tap; a computer seat needs its answer scheduled.
  if (waitForChoice && isComputerSeat(seat)) {
    scheduleOnce([this](float) { ComputerMoveCookie(); }, kComputerChoiceDelay,
                 "ComputerMoveCookie");
  }
}

// The rules name the next seat from the tokens as they stand, so places must be up to date before
// the call. A computer's roll is scheduled ahead of redyToMoveDice but fires later, when the die
// already lies at its seat.
void PlayAreaLocal::changePlayerTurn() {
  ludo::rules::Game game = position();
  game.passTurn();
  const int next = game.turn();
  WhichPlayerTurn = next;
  if (isComputerSeat(next))
    scheduleComputerDice();
  redyToMoveDice(next);
  notify(LocalGameEvent::TurnPassed);
}

// ---- movement ----

void PlayAreaLocal::playStepSound() {
  playEffect("pawn_move.mp3");
}

void PlayAreaLocal::scheduleStepSound() {
  // The delay equals the length of a step, so the sound falls on the landing.
  tempSoundCounter += 1;
  // Each step gets its own key, so overlapping step sounds do not replace one another.
  scheduleOnce([this](float) { playStepSound(); }, stepTime,
               "playStepSound" + std::to_string(tempSoundCounter));
}

void PlayAreaLocal::runStepMove(Sprite* token, Vec2 target) {
  board::runStepMove(token, target, stepTime);
}

// Walks one square per call and calls itself with one step less, so a roll of 3 runs with 3, 2, 1
// and finally 0, which hands over to arrive. The token's state is looked at again on each step,
// because a walk can turn from the track into the column.
void PlayAreaLocal::moveCookie(int seat, int token, int steps) {
  if (steps <= 0) {
    arrive(seat, token);
    return;
  }
  scheduleStepSound();
  Sprite* t = tokens[seat][token];
  const bool inColumn = isState(t, kColumnState);
  const std::optional<ludo::rules::Token> next = walkStep(seat, t, steps);
  if (!next) {
    // Past home: not a move the rules offer, so the roll is judged again.
    if (inColumn) {
      // With no other token movable and none in the yard the turn passes; otherwise the player
      // chooses again.
      if (movableCount[seat] == 0 && yardCount[seat] == 0) {
        changePlayerTurn();
      } else {
        waitForChoice = true;
      }
    }
    return;
  }
  if (inColumn)
    engine::log("i=%d ,j=%d ,step %d", seat, token, steps);
  // Track squares are common to all seats, while each seat has its own column, so the column table
  // needs the seat as well.
  const Vec2 target = next->place == ludo::rules::Place::Column ? homePathPos[seat][next->square]
                                                                : trackPos[next->square];
  t->setLocalZOrder(kTokenZ);
  runStepMove(t, target);
  // Runs on the layer, not on the token: stopping the layer's actions in removePlayer breaks off
  // the rest of the walk. The gap lets one step finish before the next begins.
  runAction(Sequence::create(
      {DelayTime::create(stepTime + kStepGap),
       CallFunc::create([this, seat, token, steps] { moveCookie(seat, token, steps - 1); })}));
}

// Leaving the yard uses up the whole roll and earns another, so the die is readied directly and
// arrive is not involved. For a computer seat the caller has to schedule that next roll, as
// ComputerMoveCookie does.
void PlayAreaLocal::bringCookieOut(int seat, int token) {
  scheduleStepSound();
  hideRings(seat);
  waitForChoice = false;
  yardCount[seat] -= 1;
  Sprite* t = tokens[seat][token];
  // The place changes at once, before the picture has moved, so a position() taken during the step
  // already sees the token on its start square.
  setPlace(t, {ludo::rules::Place::Track, startBlock[seat]});
  t->setLocalZOrder(kTokenZ);
  runStepMove(t, trackPos[startBlock[seat]]);
  // Waits for the token to land; laying out the shared square earlier would interfere with its
  // step.
  scheduleOnce([this](float) { checkCookieOnOneBloack(); }, stepTime, "checkCookieOnOneBloack");
  redyToMoveDice(WhichPlayerTurn);
}

// Settles a finished walk. The rules judge the arrival on a copy of the position, and the matching
// branch carries the result over to sprites and counters.
void PlayAreaLocal::arrive(int seat, int token) {
  Sprite* t = tokens[seat][token];
  // A removed player's token ends its move where it was taken off; the turn has moved on.
  if (isState(t, kHomeState))
    return;
  engine::log("MoveDone %d", diceValue);
  t->setLocalZOrder(kTokenZ);
  ludo::rules::Game game = position();
  game.setTurn(seat);
  // Changes the local copy only. Without arriveHome or capture writing the new places back, the
  // next position() would not know of them.
  const ludo::rules::MoveOutcome outcome = game.arrive(token, diceValue);
  if (outcome.reachedHome) {
    arriveHome(seat, token, game, outcome);
  } else if (outcome.safe) {
    playEffect("pawn_safe.mp3");
    followUp();
  } else if (outcome.captured) {
    // The tag of the arriving token is the square of the capture, where the captured token begins
    // its run back.
    capture(game, outcome.captured->first, outcome.captured->second, t->getTag());
  } else {
    followUp();
  }
  // Sent last, so an observer hears Captured, TurnPassed or GameOver from the same arrival before
  // Arrived.
  notify(LocalGameEvent::Arrived);
}

void PlayAreaLocal::arriveHome(int seat, int token, const ludo::rules::Game& game,
                               const ludo::rules::MoveOutcome& outcome) {
  Sprite* t = tokens[seat][token];
  AddParticle(this, "coockeReachPartical.plist", toScreen(kBoardCentre), false, true, kHomeEffectZ);
  playEffect("pawn_home.mp3");
  // Written back first, because the follow-up below asks position() again.
  setPlace(t, game.token(seat, token));
  t->stopAllActions();
  // Like the yard table, this one has four entries per seat: seat 1, token 2 is entry 6.
  t->setPosition(toScreen(designPoint(posCookieReached[4 * seat + token])));
  t->setScale(0.5f);
  t->removeAllChildren();
  homeCount[seat] = game.homeCount(seat);
  // A token brought home earns another roll whatever the die showed, as long as the seat has
  // tokens left.
  if (!outcome.seatFinished) {
    redyToMoveDice(WhichPlayerTurn);
    if (isComputerSeat(WhichPlayerTurn))
      scheduleComputerDice();
    checkCookieOnOneBloack();
    return;
  }

  // The label's text goes on the list, in finishing order; the result popups show or compare
  // exactly these strings.
  winnerStack.push_back(nameLabels[seat]->getString());
  finishedCount += 1;
  if (outcome.over) {
    // The seat still racing comes last.
    for (int s : game.racing())
      winnerStack.push_back(nameLabels[s]->getString());
    // Comes after the last name has been added, as the result popup reads the list while it is
    // built.
    endGame();
    return;
  }
  checkCookieOnOneBloack();
  followUp();
}

// Sends the captured token back and so gives the capturing seat another roll: the end of the run
// back readies the die. That is why followUp is not called here, and the turn does not pass.
void PlayAreaLocal::capture(const ludo::rules::Game& game, int seat, int token, int square) {
  Sprite* t = tokens[seat][token];
  yardCount[seat] = game.yardCount(seat);
  t->setLocalZOrder(kTokenZ);
  playEffect("pawn_kill.mp3");
  playEffect("pawn_return.mp3");
  moveCookieHome(seat, token, square);
  // From here on the token counts as in the yard while its picture is still running. removePlayer
  // recognises such a run by just this pair, yard state and running actions.
  setPlace(t, game.token(seat, token));
  checkCookieOnOneBloack();
  notify(LocalGameEvent::Captured);
}

// Goes back one square per call, each started when the previous step ends, until the token's own
// start square; from there it slides into its yard place. A token captured on its start square
// slides at once.
void PlayAreaLocal::moveCookieHome(int seat, int token, int square) {
  Sprite* t = tokens[seat][token];
  if (square == startBlock[seat]) {
    t->setTag(-1);
    t->runAction(MoveTo::create(kIntoYardTime, toScreen(designPoint(posCookie[4 * seat + token]))));
    scheduleReadyAfterCapture();
    return;
  }
  const int previous = ludo::rules::previousSquare(square);
  runBackStep(t, trackPos[previous], kRunBackStep,
              [this, seat, token, previous] { moveCookieHome(seat, token, previous); });
}

// Fixes the seat now, so the delayed call readies the one that made the capture. Both callbacks
// have keys by which removePlayer can cancel them.
void PlayAreaLocal::scheduleReadyAfterCapture() {
  const int player = WhichPlayerTurn;
  scheduleOnce([this, player](float) { redyToMoveDice(player); }, kReadyAfterCapture,
               "redyToMoveDice");
  if (isComputerSeat(player))
    scheduleComputerDice();
}

// The usual end of a move: the opening roll keeps the turn, any other value passes it on.
void PlayAreaLocal::followUp() {
  checkCookieOnOneBloack();
  if (diceValue == kOpeningRoll) {
    redyToMoveDice(WhichPlayerTurn);
    if (isComputerSeat(WhichPlayerTurn))
      scheduleComputerDice();
  } else {
    changePlayerTurn();
  }
}

// Gathers the tokens by square and lays out each occupied one. A track square can hold up to all
// 16 tokens, a column square just the four of its own seat.
void PlayAreaLocal::checkCookieOnOneBloack() {
  // One pass over the tokens in seat order keeps each square's list in seat and token order.
  Sprite* onSquare[kTrackSquares][16];
  int count[kTrackSquares] = {};
  Sprite* inColumn[4][kHomeIndex][4];
  int columnCount[4][kHomeIndex] = {};
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < 4; ++k) {
      Sprite* t = tokens[s][k];
      const int tag = t->getTag();
      if (isState(t, kTrackState)) {
        // The tag is used as an array index below, so a token without a valid square is left out.
        if (tag >= 0 && tag < kTrackSquares)
          onSquare[tag][count[tag]++] = t;
      } else if (isState(t, kColumnState)) {
        if (tag >= 0 && tag < kHomeIndex)
          inColumn[s][tag][columnCount[s][tag]++] = t;
      }
    }
  for (int q = 0; q < kTrackSquares; ++q) {
    const int n = count[q];
    for (int i = 0; i < n; ++i)
      engine::log("r-> tag %d", q);
    // A single token is laid out too, which puts it back to normal when the others have left its
    // square.
    if (n > 0)
      layOutSharing(std::vector<Sprite*>(onSquare[q], onSquare[q] + n), trackPos[q], true);
  }
  for (int s = 0; s < 4; ++s)
    for (int h = 0; h < kHomeIndex; ++h) {
      const int n = columnCount[s][h];
      if (n > 0)
        layOutSharing(std::vector<Sprite*>(inColumn[s][h], inColumn[s][h] + n), homePathPos[s][h],
                      false);
    }
}

// ---- computer opponent ----

void PlayAreaLocal::ComputerMoveCookie() {
  const int s = WhichPlayerTurn;
  const int d = diceValue;
  engine::log("ComputerMoveCookie");

  // The last rule's random pick is a shuffle of the candidates with the shared generator.
  const auto pick = [](int n) {
    // Expects n of at least 1, since front() needs an element; the result lies between 0 and n -
    // 1.
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), engine::Random::shared().generator());
    return order.front();
  };
  const ludo::rules::Game game = position();
  const int chosen = ludo::rules::computerChoice(game, d, pick);
  if (chosen < 0) {
    // Not reachable under the rules of a roll; a stale call must not leave the turn hanging.
    hideRings(s);
    waitForChoice = false;
    changePlayerTurn();
    return;
  }
  engine::log("diceValue=%d", d);
  engine::log("moveCookie= %d", chosen);
  if (game.token(s, chosen).place == ludo::rules::Place::Yard) {
    // Without a pending choice nothing is brought out, so yardCount is not lowered a second time
    // for the same roll.
    if (!waitForChoice)
      return;
    bringCookieOut(s, chosen);
    scheduleComputerDice();
    return;
  }
  hideRings(s);
  waitForChoice = false;
  moveCookie(s, chosen, d);
}

// Reads all four seats from their sprites and returns a separate game, so callers may play moves
// on it without touching the board. The turn is the current one; code judging another seat sets it
// afterwards.
ludo::rules::Game PlayAreaLocal::position() const {
  ludo::rules::Game game(playerCount());
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < 4; ++k)
      game.token(s, k) = placeOf(tokens[s][k]);
  game.setTurn(WhichPlayerTurn);
  return game;
}

// ---- end of the game and removal ----

void PlayAreaLocal::endGame() {
  // Set first, so that endIfOneSeatLeft cannot add names or open the result a second time.
  gameOver_ = true;
  addOverlay();
  addResultLayer();
  notify(LocalGameEvent::GameOver);
}

int PlayAreaLocal::seatsStillPlaying() const {
  return static_cast<int>(position().racing().size());
}

// The last seat racing is added behind those already finished. Removed players are not on the
// list, so it can be shorter than the number who started.
void PlayAreaLocal::endIfOneSeatLeft() {
  const std::vector<int> racing = position().racing();
  if (gameOver_ || racing.size() > 1)
    return;
  for (int s : racing)
    winnerStack.push_back(nameLabels[s]->getString());
  endGame();
}

// Takes a seat out by marking its tokens as home, so the rules see nothing left for it to move. If
// it was that seat's turn, everything pending is cancelled and the turn passes. Whether the game
// is over is not tested here; endIfOneSeatLeft does that.
void PlayAreaLocal::removePlayer(const std::string& name) {
  for (int s = 0; s < 4; ++s) {
    if (nameForRemove[s] != name)
      continue;
    homeCount[s] = 4;
    bool runningBack = false;
    for (Sprite* t : tokens[s]) {
      // Has to be read before the next line stops the actions, which would hide that a run back
      // was under way.
      runningBack = runningBack || (isState(t, kYardState) && t->getNumberOfRunningActions() > 0);
      t->stopAllActions();
      t->setPosition(kOffBoard);
      t->setTag(-1);
      t->setName(kHomeState);
    }
    nameLabels[s]->setPosition(kOffBoard);
    avatars[s]->setPosition(kOffBoard);
    if (s != WhichPlayerTurn) {
      // A captured token of this seat was still running back: its run would have readied the
      // capturing seat's extra roll.
      if (runningBack)
        scheduleReadyAfterCapture();
      continue;
    }
    // Whatever the removed player's roll had set in motion must not act for the next seat:
    // a move in progress, its evaluation, a pending pass or a pending readiness.
    stopAllActions();
    for (const char* key : {"checkCookieMoves", "changePlayerTurn", "ComputerMoveCookie",
                            "ComputerDice", "redyToMoveDice", "checkCookieOnOneBloack"})
      unschedule(key);
    // A token this player had just captured is put in its yard at once: the end of its run
    // back would ready the next seat a second time, in the middle of that seat's roll.
    for (int o = 0; o < 4; ++o) {
      for (int k = 0; o != s && k < 4; ++k) {
        Sprite* t = tokens[o][k];
        if (isState(t, kYardState) && t->getNumberOfRunningActions() > 0) {
          t->stopAllActions();
          // The yard state was already set by capture; only the picture has to catch up.
          t->setPosition(toScreen(designPoint(posCookie[4 * o + k])));
        }
      }
    }
    hideRings(s);
    waitForChoice = false;
    // The removed tokens are already marked as home at this point, so the rules choose the next
    // seat without them.
    changePlayerTurn();
  }
  // Tokens that shared a square with the removed ones take their full size again.
  checkCookieOnOneBloack();
}
